// Placeholder until this module is built.
#include "frame/scripted_console.h"
#include "frame/failure.h"

namespace vx {

std::vector<KeyToken> parseKeyScript(const std::string&) { throw RunFailure("not built yet"); }
// The list is taken by value and moved into the member, so a caller that passes a temporary or
// moves its own list copies no token.
ScriptedConsole::ScriptedConsole(std::vector<KeyToken> tokens) : tokens_(std::move(tokens)) {}
void ScriptedConsole::setGraphicsMode() {}
void ScriptedConsole::setTextMode() {}
std::string ScriptedConsole::pollKey() { throw RunFailure("not built yet"); }
void ScriptedConsole::writeTextLine(std::string_view) {}
void ScriptedConsole::reportFailure(std::string_view) {}
void writeScreenShot(const ScreenBuffer&, const std::string&) { throw RunFailure("not built yet"); }
}  // namespace vx
