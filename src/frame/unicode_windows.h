// Windows only: the program's UTF-8 text and the system's UTF-16 text.
#pragma once

#include <string>
#include <vector>

namespace vx {

/// UTF-8 to UTF-16; false when text is not valid UTF-8.
bool utf8ToWide(const std::string& text, std::wstring& wide);
/// UTF-16 to UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string wideToUtf8(const std::wstring& wide);

/// The arguments that follow the program name, as UTF-8, from the UTF-16 command line
/// (the narrow argv of main is in the local code page and loses other characters).
std::vector<std::string> commandLineArguments();

}  // namespace vx
