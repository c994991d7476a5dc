// Pictures of the screen buffer as PNG: the encoding both front ends use.
#pragma once

#include <string>

#include "frame/console.h"

namespace vx {

/// The screen as a grey PNG (white on black) of 640 x `height`, each picture row taken
/// from the nearest screen row. Throws RunFailure naming path and libpng's reason.
std::string screenPng(const ScreenBuffer& screen, const std::string& path, int height = kScreenHeight);

/// Writes the screen as a PNG of 640 x 480, the proportions it is seen in (each screen
/// row 2.4 picture rows high), for pictures users keep. Throws RunFailure.
void writeDisplayPicture(const ScreenBuffer& screen, const std::string& path);

}  // namespace vx
