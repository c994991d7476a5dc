// Text fields of a data file as UTF-8. Files written under DOS or older Windows hold
// their accented letters in a single-byte code page; a field that is valid UTF-8 is
// taken as it stands, any other is decoded from the code page the user names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx {

/// The single-byte code pages a data file's texts may be in.
enum class TextEncoding { Cp850, Latin1, Cp1252 };

/// The code page of a name as the user gives it (case and "-"/"_" ignored): "CP850"
/// ("IBM850", "850"), "Latin-1" ("ISO-8859-1", "Latin1", "L1"), "CP1252"
/// ("Windows-1252"). Nothing for any other name.
std::optional<TextEncoding> textEncodingNamed(std::string_view name);

/// The names textEncodingNamed takes, for a usage message: "CP850, Latin-1 (ISO-8859-1), CP1252".
inline constexpr const char* kTextEncodingNames = "CP850, Latin-1 (ISO-8859-1), CP1252";

/// True when bytes are well-formed UTF-8 (no overlong form, surrogate or code point
/// above U+10FFFF).
bool isUtf8(std::string_view bytes);

/// bytes as UTF-8: unchanged when they are UTF-8 already, else each byte decoded from
/// encoding (a byte the code page leaves undefined becomes U+FFFD).
std::string utf8Text(std::string_view bytes, TextEncoding encoding);

}  // namespace vx
