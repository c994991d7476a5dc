// The scripted console: key files, polling, and the screen shots it writes.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "frame/failure.h"
#include "headless/scripted_console.h"
#include "headless/screen_shot.h"
#include "support/test_support.h"

namespace vx {
namespace {

using test::readFile;
using test::TempDir;

// Turns a parse outcome into text that can be compared: the message of the RunFailure, or "no
// failure" when the script is accepted, so a token wrongly allowed shows up as a plain string
// mismatch. An exception of another type is not caught and fails the calling test.
std::string failureOf(const std::string& script) {
    try {
        parseKeyScript(script);
    } catch (const RunFailure& failure) {
        return failure.what();
    }
    return "no failure";
}

/// Polls until the script ends; each poll's answer, "." for no key.
std::vector<std::string> pollAll(ScriptedConsole& console, int& exitStatus) {
    std::vector<std::string> keys;
    try {
        // Only an exception leaves this loop. ForcedStop is the expected end; a RunFailure from a
        // shot passes through to the test. exitStatus is written only on the stop, so callers set
        // it beforehand.
        for (;;) {
            const std::string key = console.pollKey();
            keys.push_back(key.empty() ? "." : key);
        }
    } catch (const ForcedStop& stop) {
        EXPECT_STREQ("end of key script", stop.what());
        exitStatus = stop.exitStatus;
    }
    return keys;
}

TEST(KeyScript, TokensBecomeKeysIdlesAndShots) {
    // The script mixes spaces, a tab, LF and CR LF as separators. "Bogus" would be refused as a
    // token, so its place after "#comment" proves that the rest of that line is skipped.
    const std::vector<KeyToken> tokens = parseKeyScript(
        "Up Down Left Right PgUp PgDn Enter\n"
        "x + 7 #comment Enter Bogus\n"
        "\tIdle Idle:12\r\n"
        "Shot:a.png Shot:sub/b.pbm Shot:c.txt# ends the token too\n");
    const std::vector<std::string> keys{extendedKey(72), extendedKey(80), extendedKey(75),
                                        extendedKey(77), extendedKey(73), extendedKey(81),
                                        "\r",            "x",             "+",
                                        "7"};
    // Ten keys plus two idles and three shots make 15 tokens. The count is asserted because
    // rest[4] below reads tokens[14].
    ASSERT_EQ(keys.size() + 5, tokens.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(KeyToken::Kind::Key, tokens[i].kind) << i;
        EXPECT_EQ(keys[i], tokens[i].key) << i;
    }
    const KeyToken* rest = &tokens[keys.size()];
    EXPECT_EQ(KeyToken::Kind::Idle, rest[0].kind);
    EXPECT_EQ(1, rest[0].count);
    EXPECT_EQ(KeyToken::Kind::Idle, rest[1].kind);
    EXPECT_EQ(12, rest[1].count);
    EXPECT_EQ(KeyToken::Kind::Shot, rest[2].kind);
    EXPECT_EQ("a.png", rest[2].path);
    EXPECT_EQ("sub/b.pbm", rest[3].path);
    EXPECT_EQ("c.txt", rest[4].path);

    EXPECT_TRUE(parseKeyScript("").empty());
    EXPECT_TRUE(parseKeyScript("  # only a comment\n\n").empty());
}

TEST(KeyScript, BadTokensAreRefusedWithTheirLine) {
    EXPECT_EQ("key file line 3: unknown key 'Bogus'", failureOf("C\n# comment\nEnter Bogus\n"));
    // The script is a std::string because the last case is a single NUL, which a C string would
    // end at.
    const struct {
        std::string script, token;
    } cases[] = {
        {"up", "up"},  // names are case-sensitive
        {"Esc", "Esc"},
        {"Idle:0", "Idle:0"},
        {"Idle:", "Idle:"},
        {"Idle:-2", "Idle:-2"},
        {"Idle:3x", "Idle:3x"},
        {"Idle:99999999999", "Idle:99999999999"},
        {"Shot:screen.jpg", "Shot:screen.jpg"},
        {"Shot:", "Shot:"},
        {std::string(1, '\0'), "\\x00"},  // shown so the message stays readable
    };
    for (const auto& c : cases) {
        // The blank second line must be counted, and valid tokens stand on both sides of the bad
        // one, so the message has to pick out the right token and not just the line.
        const std::string message = failureOf("Enter\n\n  Up " + c.script + " Down");
        EXPECT_NE(std::string::npos, message.find("line 3")) << message;
        EXPECT_NE(std::string::npos, message.find("'" + c.token + "'")) << message;
    }
}

TEST(ScriptedConsole, PollsFollowTheScriptThenStopWithStatusThree) {
    ScriptedConsole console(parseKeyScript("a Idle:3 Enter Idle b"));
    int exitStatus = 0;
    // Idle:3 gives three empty polls and a bare Idle one, so five tokens make seven polls.
    EXPECT_EQ((std::vector<std::string>{"a", ".", ".", ".", "\r", ".", "b"}),
              pollAll(console, exitStatus));
    EXPECT_EQ(3, exitStatus);
    EXPECT_THROW(console.pollKey(), ForcedStop);  // and keeps stopping

    ScriptedConsole empty({});
    EXPECT_EQ(std::vector<std::string>{}, pollAll(empty, exitStatus));
}

TEST(ScriptedConsole, ShotsShowTheScreenAtTheirPollInEveryFormat) {
    TempDir dir;
    ScriptedConsole console(parseKeyScript("Shot:" + dir.file("before.txt") + " k Shot:" +
                                           dir.file("s.txt") + " Shot:" + dir.file("s.pbm") +
                                           " Shot:" + dir.file("s.png")));
    console.setGraphicsMode();
    EXPECT_EQ("k", console.pollKey());  // the first shot is taken on the way
    console.locateText(2, 79);
    console.printText("Oi", true);
    console.plotPoint(0, 199);
    console.plotPoint(9, 100);
    console.drawLine(630, 0, 639, 0);
    int exitStatus = 0;
    // Shots use up no poll: the three left are written within a single pollKey call, which then
    // meets the end of the script and throws, so no key is collected.
    EXPECT_TRUE(pollAll(console, exitStatus).empty());  // the last shots, then the end
    EXPECT_EQ(3, exitStatus);

    std::string blankGrid;
    for (int row = 0; row < kTextRows; ++row) blankGrid += std::string(kTextColumns, ' ') + "\n";
    std::string grid = blankGrid;
    // A grid line is 80 columns plus the newline, 81 characters. Row 2, column 79, both counted
    // from 1, is therefore offset 81 + 78, and "Oi" fills the last two columns.
    grid.replace(81 + 78, 2, "Oi");
    EXPECT_EQ(blankGrid, readFile(dir.file("before.txt")));
    EXPECT_EQ(grid, readFile(dir.file("s.txt")));

    const std::string pbm = readFile(dir.file("s.pbm"));
    const std::string header = "P4\n640 200\n";
    // One bit per pixel: 640 / 8 = 80 bytes a row for 200 rows. Asserted first, since pbmByte
    // indexes without a check.
    ASSERT_EQ(header.size() + 80 * 200, pbm.size());
    EXPECT_EQ(header, pbm.substr(0, header.size()));
    const auto pbmByte = [&](int x, int y) {
        return static_cast<unsigned char>(pbm[header.size() + y * 80 + x / 8]);
    };
    EXPECT_EQ(0x80, pbmByte(0, 199));  // leftmost pixel is the top bit
    EXPECT_EQ(0x40, pbmByte(9, 100));
    // The line from x = 630 to 639 crosses two bytes: 624 to 631 has only its last two pixels set,
    // 0x03, and 632 to 639 all eight, 0xFF.
    EXPECT_EQ(0x03, pbmByte(624, 0));
    EXPECT_EQ(0xFF, pbmByte(639, 0));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(0, png_image_begin_read_from_file(&image, dir.file("s.png").c_str())) << image.message;
    EXPECT_EQ(640u, image.width);
    EXPECT_EQ(200u, image.height);
    // Must come after the begin call, which fills in the file's own format, and before the finish
    // call, which converts to one grey byte per pixel.
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> grey(640 * 200);
    ASSERT_NE(0, png_image_finish_read(&image, nullptr, grey.data(), 640, nullptr)) << image.message;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
            ASSERT_EQ(console.screen().pixel(x, y) ? 255 : 0, grey[y * 640 + x]) << x << "," << y;
}

TEST(ScriptedConsole, ShotsThatCannotBeWrittenAreRunFailures) {
    TempDir dir;
    const ScreenBuffer screen;
    for (const char* name : {"missing/s.png", "missing/s.pbm", "missing/s.txt"}) {
        try {
            writeScreenShot(screen, dir.file(name));
            // ADD_FAILURE does not leave the test, so the remaining formats are still tried.
            ADD_FAILURE() << name << " was written";
        } catch (const RunFailure& failure) {
            EXPECT_NE(std::string::npos, std::string(failure.what()).find(dir.file(name)))
                << failure.what();
        }
    }
    EXPECT_THROW(writeScreenShot(screen, dir.file("s.gif")), RunFailure);
    // The name ends in the letters "png" but has no dot, so it does not count as an extension.
    EXPECT_THROW(writeScreenShot(screen, dir.file("png")), RunFailure);

    ScriptedConsole console(parseKeyScript("Shot:" + dir.file("missing/s.txt") + " a"));
    // A failed shot comes out of the poll as a RunFailure and not as a ForcedStop, and the key
    // after it is not delivered.
    EXPECT_THROW(console.pollKey(), RunFailure);
}

TEST(ScriptedConsole, TextLinesGoToStandardOutputAndFailuresToStandardError) {
    ScriptedConsole console({});
    // Both streams are captured before the first write and compared whole, so text sent to the
    // wrong one fails both comparisons.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    console.writeTextLine("Uso:  VORTANEX  arquivo-dos-dados");
    console.reportFailure("File not found");
    EXPECT_EQ("Uso:  VORTANEX  arquivo-dos-dados\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ("File not found\nHit any key to return to system\n",
              testing::internal::GetCapturedStderr());
}

}  // namespace
}  // namespace vx
