// Texts of a data file as UTF-8: UTF-8 kept, single-byte code pages decoded.
#include "frame/text_encoding.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(TextEncoding, NamesAsUsersWriteThem) {
    struct Case {
        const char* name;
        std::optional<TextEncoding> encoding;
    };
    for (const Case c : {Case{"CP850", TextEncoding::Cp850}, Case{"cp-850", TextEncoding::Cp850},
                         Case{"IBM850", TextEncoding::Cp850}, Case{"latin1", TextEncoding::Latin1},
                         Case{"Latin-1", TextEncoding::Latin1}, Case{"ISO-8859-1", TextEncoding::Latin1},
                         Case{"iso_8859_1", TextEncoding::Latin1}, Case{"CP1252", TextEncoding::Cp1252},
                         Case{"windows-1252", TextEncoding::Cp1252}, Case{"UTF-8", std::nullopt},
                         Case{"cp437", std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(c.encoding, textEncodingNamed(c.name)) << c.name;
}

TEST(TextEncoding, Utf8IsToldFromEverythingElse) {
    EXPECT_TRUE(isUtf8(""));
    EXPECT_TRUE(isUtf8("Bacia do Parana"));
    EXPECT_TRUE(isUtf8("S\xC3\xA3o Paulo \xE2\x82\xAC \xF0\x9F\x98\x80"));
    EXPECT_FALSE(isUtf8("S\xC6o"));              // CP850 a-tilde
    EXPECT_FALSE(isUtf8("S\xE3o"));              // Latin-1 a-tilde
    EXPECT_FALSE(isUtf8("\xC0\xAF"));            // overlong
    EXPECT_FALSE(isUtf8("\xED\xA0\x80"));        // a surrogate
    EXPECT_FALSE(isUtf8("\xF4\x90\x80\x80"));    // above U+10FFFF
    EXPECT_FALSE(isUtf8("\xE2\x82"));            // cut short
}

TEST(TextEncoding, OtherTextsAreDecodedFromTheirCodePage) {
    // "São Paulo" and "Ribeirão" as DOS, Latin-1 and Windows wrote them.
    EXPECT_EQ("S\xC3\xA3o Paulo", utf8Text("S\xC6o Paulo", TextEncoding::Cp850));
    EXPECT_EQ("S\xC3\xA3o Paulo", utf8Text("S\xE3o Paulo", TextEncoding::Latin1));
    EXPECT_EQ("S\xC3\xA3o Paulo", utf8Text("S\xE3o Paulo", TextEncoding::Cp1252));
    EXPECT_EQ("\xC3\xA7\xC3\xA9", utf8Text("\x87\x82", TextEncoding::Cp850));  // c-cedilla, e-acute
    EXPECT_EQ("\xE2\x82\xAC", utf8Text("\x80", TextEncoding::Cp1252));         // the euro sign
    EXPECT_EQ("\xC2\x80", utf8Text("\x80", TextEncoding::Latin1));
    EXPECT_EQ("\xE2\x96\x91", utf8Text("\xB0", TextEncoding::Cp850));          // a shade block
    EXPECT_EQ("\xEF\xBF\xBD", utf8Text("\x81", TextEncoding::Cp1252));         // undefined there
    // UTF-8 stays as it is, whatever the code page.
    EXPECT_EQ("S\xC3\xA3o", utf8Text("S\xC3\xA3o", TextEncoding::Cp850));
    // Whatever the bytes, the text is UTF-8.
    std::string every;
    for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
    for (const TextEncoding e : {TextEncoding::Cp850, TextEncoding::Latin1, TextEncoding::Cp1252})
        EXPECT_TRUE(isUtf8(utf8Text(every, e)));
}

}  // namespace
}  // namespace vx
