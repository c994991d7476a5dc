// The console of tests and scripted runs: an in-memory screen fed by a key file.
#pragma once

#include <string>
#include <vector>

#include "frame/console.h"
#include "frame/output_rule.h"

namespace vx {

/// One entry of a key file, already checked.
struct KeyToken {
    enum class Kind { Key, Idle, Shot } kind = Kind::Key;
    std::string key;   // Kind::Key: the text pollKey returns
    int count = 1;     // Kind::Idle: polls that return no key
    std::string path;  // Kind::Shot: where to write the picture
};

/// Parses a key file: tokens separated by white space, '#' to the end of a line a
/// comment, a UTF-8 byte-order mark at the start passed over. Throws RunFailure naming
/// the bad token and its line.
std::vector<KeyToken> parseKeyScript(const std::string& text);

class ScriptedConsole : public Console {
public:
    explicit ScriptedConsole(std::vector<KeyToken> tokens);

    void setGraphicsMode() override;
    void setTextMode() override;
    /// Takes tokens from the front; writes Shot pictures as they come; throws
    /// ForcedStop("end of key script", 3) when none is left.
    std::string pollKey() override;
    void writeTextLine(std::string_view line) override;  // standard output
    void reportFailure(std::string_view message) override;  // standard error, no wait
    void showNote(std::string_view) override {}  // nothing is shown
    /// The output rule of the Shots of the script (the data file it protects, --replace).
    void setShotRule(OutputRule rule) { shotRule_ = std::move(rule); }

private:
    std::vector<KeyToken> tokens_;
    OutputRule shotRule_;
    std::size_t next_ = 0;
    int idleLeft_ = 0;
};

}  // namespace vx
