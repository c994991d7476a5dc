// The console of tests and scripted runs: an in-memory screen fed by a key file.
#pragma once

#include <string>
#include <vector>

#include "frame/console.h"

namespace vx {

/// One entry of a key file, already checked.
struct KeyToken {
    enum class Kind { Key, Idle, Shot } kind = Kind::Key;
    std::string key;   // Kind::Key: the text pollKey returns
    int count = 1;     // Kind::Idle: polls that return no key
    std::string path;  // Kind::Shot: where to write the picture
};

/// Parses a key file: tokens separated by white space, '#' to the end of a line a
/// comment. Throws RunFailure naming the bad token and its line.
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
    /// A Shot of the script refuses to write over this file (under any of its names).
    void protectFromShots(std::string path) { protectedFiles_.push_back(std::move(path)); }

private:
    std::vector<KeyToken> tokens_;
    std::vector<std::string> protectedFiles_;
    std::size_t next_ = 0;
    int idleLeft_ = 0;
};

/// Writes the screen to path: .png (640 x 200, white on black), .pbm (1 = foreground)
/// or .txt (25 lines of 80 characters of the text grid, LF). Throws RunFailure.
/// A shot never overwrites user data: it refuses a path that is a symbolic link, a
/// scratch file of the program ("VORTANEX.$$..."), one of protectedFiles, or an
/// existing file that is not a picture of an earlier shot in the form its name asks
/// for; it writes a new file beside path and renames it there.
void writeScreenShot(const ScreenBuffer& screen, const std::string& path,
                     const std::vector<std::string>& protectedFiles = {});

/// Writes the screen as a PNG of 640 x 480, the proportions it is seen in (each screen
/// row 2.4 picture rows high), for pictures users keep. Throws RunFailure.
void writeDisplayPicture(const ScreenBuffer& screen, const std::string& path);

}  // namespace vx
