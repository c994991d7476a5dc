// The scripted console: keys come from a key file, text lines go to the terminal,
// and the screen is only seen through the shots the script asks for.
#include "headless/scripted_console.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <string_view>

#include "frame/failure.h"
#include "frame/number_text.h"
#include "headless/screen_shot.h"

namespace vx {
namespace {

struct NamedKey {
    std::string_view name;
    std::string key;
};

const NamedKey kNamedKeys[] = {
    {"Up", extendedKey(kKeyUp)},         {"Down", extendedKey(kKeyDown)},
    {"Left", extendedKey(kKeyLeft)},     {"Right", extendedKey(kKeyRight)},
    {"PgUp", extendedKey(kKeyPageUp)},   {"PgDn", extendedKey(kKeyPageDown)},
    {"Enter", std::string(1, kKeyEnter)},
};

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool endsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

/// The token as the message shows it: bytes outside printable ASCII as \xNN, so a
/// stray control character or NUL cannot garble or cut the message.
std::string shownToken(std::string_view token) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127) {
            shown += c;
        } else {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 15];
        }
    }
    return shown;
}

[[noreturn]] void refuse(int line, const std::string& what, std::string_view token) {
    throw RunFailure("key file line " + numberText(line) + ": " + what + " '" + shownToken(token) +
                     "'");
}

KeyToken parseToken(std::string_view token, int line) {
    KeyToken result;
    for (const NamedKey& named : kNamedKeys)
        if (token == named.name) {
            result.key = named.key;
            return result;
        }
    if (token == "Idle") {
        result.kind = KeyToken::Kind::Idle;
        return result;
    }
    if (token.starts_with("Idle:")) {
        const std::string_view digits = token.substr(5);
        int count = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
        const bool allDigits = std::all_of(digits.begin(), digits.end(),
                                           [](char c) { return c >= '0' && c <= '9'; });
        if (digits.empty() || !allDigits || error != std::errc() || end != digits.data() + digits.size() ||
            count < 1)
            refuse(line, "idle count must be a positive whole number", token);
        result.kind = KeyToken::Kind::Idle;
        result.count = count;
        return result;
    }
    if (token.starts_with("Shot:")) {
        const std::string_view path = token.substr(5);
        if (!endsWith(path, ".png") && !endsWith(path, ".pbm") && !endsWith(path, ".txt"))
            refuse(line, "screen shot name must end in .png, .pbm or .txt", token);
        result.kind = KeyToken::Kind::Shot;
        result.path = std::string(path);
        return result;
    }
    // A lone NUL would read as the first half of an extended key.
    if (token.size() == 1 && token[0] != '\0') {
        result.key = std::string(token);
        return result;
    }
    refuse(line, "unknown key", token);
}

}  // namespace

std::vector<KeyToken> parseKeyScript(const std::string& text) {
    std::vector<KeyToken> tokens;
    int line = 1;
    // A UTF-8 byte-order mark (an editor's) is no key.
    std::size_t at = std::string_view(text).starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\n') {
            ++line;
            ++at;
        } else if (isSeparator(c)) {
            ++at;
        } else if (c == '#') {
            while (at < text.size() && text[at] != '\n') ++at;
        } else {
            const std::size_t start = at;
            while (at < text.size() && !isSeparator(text[at]) && text[at] != '#') ++at;
            tokens.push_back(parseToken(std::string_view(text).substr(start, at - start), line));
        }
    }
    return tokens;
}

ScriptedConsole::ScriptedConsole(std::vector<KeyToken> tokens) : tokens_(std::move(tokens)) {}

void ScriptedConsole::setGraphicsMode() {
    clearScreen();
    buffer_.graphics = true;
}

void ScriptedConsole::setTextMode() { buffer_.graphics = false; }

std::string ScriptedConsole::pollKey() {
    if (idleLeft_ > 0) {
        --idleLeft_;
        return {};
    }
    while (next_ < tokens_.size()) {
        const KeyToken& token = tokens_[next_++];
        switch (token.kind) {
        case KeyToken::Kind::Key:
            return token.key;
        case KeyToken::Kind::Idle:
            idleLeft_ = std::max(0, token.count - 1);
            return {};
        case KeyToken::Kind::Shot:
            // Not a key: the picture of this moment, then the poll goes on.
            writeScreenShot(buffer_, token.path, shotRule_);
            break;
        }
    }
    throw ForcedStop("end of key script", 3);
}

void ScriptedConsole::writeTextLine(std::string_view line) {
    std::cout << line << '\n' << std::flush;
}

void ScriptedConsole::reportFailure(std::string_view message) {
    // Nobody is at a scripted console to hit the key: the run ends at once.
    std::cerr << message << '\n' << "Hit any key to return to system" << '\n' << std::flush;
}

}  // namespace vx
