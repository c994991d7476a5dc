// Placeholder until this module is built.
#include "frame/console.h"
#include "frame/failure.h"

namespace vx {

void Console::clearScreen() {}
void Console::locateText(int, int) {}
void Console::printText(std::string_view, bool) {}
void Console::plotPoint(float, float, Colour) {}
void Console::drawLine(float, float, float, float, Colour, std::uint16_t) {}
void Console::drawBox(float, float, float, float, Colour) {}
void Console::drawCircle(float, float, float, Colour) {}
void Console::clearLit() {}
void Console::setPixel(int, int, Colour) {}
void Console::scrollUp() {}
}  // namespace vx
