// The picture users keep (F12) has the proportions the screen is seen in.
#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "frame/screen_picture.h"
#include "headless/scripted_console.h"
#include "support/test_support.h"

namespace vx {
namespace {

TEST(DisplayPicture, StretchesEachScreenRowToTheFourByThreeShape) {
    ScriptedConsole console({});
    console.setGraphicsMode();
    console.plotPoint(10, 0);
    console.plotPoint(639, 199);
    test::TempDir dir;
    writeDisplayPicture(console.screen(), dir.file("p.png"));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(0, png_image_begin_read_from_file(&image, dir.file("p.png").c_str()));
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> grey(PNG_IMAGE_SIZE(image));
    ASSERT_NE(0, png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr));
    ASSERT_EQ(640u, image.width);
    ASSERT_EQ(480u, image.height);
    auto at = [&](int x, int y) { return grey[static_cast<std::size_t>(y) * 640 + x]; };
    // Screen row 0 covers picture rows 0 to 2 (2.4 rows each, nearest row).
    EXPECT_EQ(255, at(10, 0));
    EXPECT_EQ(255, at(10, 2));
    EXPECT_EQ(0, at(10, 3));
    EXPECT_EQ(255, at(639, 479));
    EXPECT_EQ(0, at(11, 0));
}

}  // namespace
}  // namespace vx
