// The screen shots of a scripted run: pictures of the screen the key file asks for.
#pragma once

#include <string>

#include "frame/console.h"
#include "frame/output_rule.h"

namespace vx {

/// Writes the screen to path: .png (640 x 200, white on black), .pbm (1 = foreground)
/// or .txt (25 lines of 80 characters of the text grid, LF). Throws RunFailure.
/// The picture is written under the output rule (output_rule.h): an existing file is
/// replaced only when it is a picture of an earlier shot in the form its name asks for.
void writeScreenShot(const ScreenBuffer& screen, const std::string& path, const OutputRule& rule = {});

}  // namespace vx
