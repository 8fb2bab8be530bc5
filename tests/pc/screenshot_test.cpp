// Screenshots: indexed PNG with the 16 VGA colours, read back exactly; unusable paths.
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks screenshots from both sides: what the writer puts on disk is read back through the
// project's reader and through libpng directly, and the reader is also given PNGs built by hand. A
// computed test frame supplies the pixels, so a wrong one shows up as a mismatch of colour
// numbers. The later tests turn to paths, comparing the early path check with the actual write,
// including the exact text on stderr. Each test works in its own temporary folder, so no test
// depends on another's files.
constexpr int W = PC_SCREEN_WIDTH, H = PC_SCREEN_HEIGHT;

// The standard VGA colours, as every paint program and emulator names them.
constexpr uint32_t standard_vga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                       0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Gives a full frame of colour numbers, one byte per pixel, row by row. The final modulo keeps
// every value within 0 to 15, and the mix of x and y makes shifted or swapped rows visible. For x
// = 7, y = 2 it is 2 + 14 + 14 % 5 = 20, and 20 % 16 = 4.
std::vector<uint8_t> pattern() {
    std::vector<uint8_t> frame(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) frame[size_t(y) * W + x] = uint8_t((x / 3 + y * 7 + (x * y) % 5) % 16);
    return frame;
}

// A paletted 8-bit PNG written by hand, with the palette and pixels the test chooses.
void write_paletted(const std::string& path, int width, int height, const std::vector<uint32_t>& colours,
                    uint8_t (*index_at)(int x, int y)) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // ASSERT returns from this helper alone, which is why the helper must be void; the calling
    // test carries on after a failure here.
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Each cast keeps the low 8 bits, so 0x123456 splits into 0x12, 0x34 and 0x56.
    for (uint32_t c : colours) palette.push_back({png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_write_info(png, info);
    std::vector<png_byte> row(width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) row[x] = index_at(x, y);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

TEST(Screenshot, RoundTripKeepsEveryColourNumber) {
    test::temp_dir dir;
    const std::string path = dir.file("shot.png");
    const std::vector<uint8_t> frame = pattern();
    ASSERT_TRUE(pc::write_screenshot(path, frame.data()));
    // 0xEE is no colour number, so a pixel the reader left unfilled cannot pass for a match.
    std::vector<uint8_t> back(frame.size(), 0xEE);
    ASSERT_TRUE(pc::read_screenshot(path, back.data()));
    EXPECT_EQ(back, frame);
    // No temporary may remain beside the finished picture.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(Screenshot, FileIsIndexedWithTheSixteenVgaColours) {
    test::temp_dir dir;
    const std::string path = dir.file("shot.png");
    const std::vector<uint8_t> frame = pattern();
    ASSERT_TRUE(pc::write_screenshot(path, frame.data()));

    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    EXPECT_EQ(png_get_image_width(png, info), png_uint_32(W));
    EXPECT_EQ(png_get_image_height(png, info), png_uint_32(H));
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE);
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    // Fatal on purpose: the loop below indexes 16 entries of libpng's palette.
    ASSERT_EQ(entries, 16);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // Packs the entry back into 0xRRGGBB: red 0xAA, green 0x55, blue 0 give 0xAA5500, colour
        // 6.
        EXPECT_EQ((uint32_t(palette[i].red) << 16) | (palette[i].green << 8) | palette[i].blue, standard_vga[i]);
        EXPECT_EQ(pc::vga_palette[i], standard_vga[i]);
    }
    // Row 1 through libpng's own unpacking: each index is the colour number.
    png_set_packing(png);
    // Must follow the packing request and come before the first row: it makes the request take
    // effect, so each pixel fills one byte and a row fits in W bytes.
    png_read_update_info(png, info);
    std::vector<png_byte> row(W);
    // Rows arrive in file order, so row 0 is read only to be overwritten by row 1, which is
    // compared with the frame from offset W on.
    png_read_row(png, row.data(), nullptr);
    png_read_row(png, row.data(), nullptr);
    for (int x = 0; x < W; ++x) ASSERT_EQ(row[x], frame[W + x]) << "x " << x;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
}

TEST(Screenshot, ReaderMapsAnyOrderOfTheVgaColours) {
    test::temp_dir dir;
    const std::string path = dir.file("reordered.png");
    std::vector<uint32_t> reversed(standard_vga, standard_vga + 16);
    std::reverse(reversed.begin(), reversed.end());
    // Entry i of the reversed palette holds colour 15 - i, so the pixel at (x, y) shows colour (x
    // + y) % 16. At (5, 0) the stored index is 10, whose entry is colour 5; a reader that returned
    // raw indices would give 10.
    write_paletted(path, W, H, reversed, [](int x, int y) { return uint8_t(15 - (x + y) % 16); });
    std::vector<uint8_t> back(size_t(W) * H);
    ASSERT_TRUE(pc::read_screenshot(path, back.data()));
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[5], 5);
    // x = 13, y = 2 gives 15, stored as index 0, which is white in this palette.
    EXPECT_EQ(back[size_t(W) * 2 + 13], 15);
}

TEST(Screenshot, ReaderRefusesWhatIsNotAScreenshot) {
    test::temp_dir dir;
    std::vector<uint8_t> frame(size_t(W) * H);
    const std::string small = dir.file("small.png"), foreign = dir.file("foreign.png"), text = dir.file("a.png"),
                      cut = dir.file("cut.png");
    // Both colours are VGA ones, so the size alone is the ground for refusal.
    write_paletted(small, 320, 200, {0x000000, 0xFFFFFF}, [](int, int) { return uint8_t(1); });
    // The size is right here, but every odd column uses a colour outside the VGA set.
    write_paletted(foreign, W, H, {0x000000, 0x123456}, [](int x, int) { return uint8_t(x & 1); });
    test::write_file(text, "not a picture");
    ASSERT_TRUE(pc::write_screenshot(cut, pattern().data()));
    // Half of a valid file keeps a good PNG start, so the failure has to be noticed while reading
    // on.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    for (const std::string& path : {small, foreign, text, cut, dir.file("missing.png")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(pc::read_screenshot(path, frame.data()));
    }
}

TEST(Screenshot, UnwritablePathsAreFoundBeforeTheRun) {
    test::c_messages english;
    test::temp_dir dir;
    std::string error;
    EXPECT_TRUE(pc::check_screenshot_path(dir.file("fine.png"), error)) << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));  // the probe is gone

    EXPECT_FALSE(pc::check_screenshot_path(dir.file("missing/x.png"), error));
    EXPECT_NE(error.find(dir.file("missing/x.png")), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // The path is itself an existing folder.
    EXPECT_FALSE(pc::check_screenshot_path(dir.path, error));
    // Capture starts after the path checks, so the exact comparison below covers just the two
    // failed writes, one line each, in order.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pc::write_screenshot(dir.file("missing/x.png"), pattern().data()));
    EXPECT_FALSE(pc::write_screenshot("/dev/full", pattern().data()));  // taken in place, then full
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarlen: " + dir.file("missing/x.png") +
                                                          ": No such file or directory\n"
                                                          "quarlen: /dev/full: No space left on device\n");

    pc::options o;
    o.video = "headless";
    o.keys_text = " ";
    o.screenshot_path = dir.file("missing/x.png");
    // The same bad path given as an option makes bind fail, with the path named in the message.
    EXPECT_FALSE(pc::bind(o, error));
    EXPECT_NE(error.find("missing/x.png"), std::string::npos);

    if (geteuid() != 0) {  // root writes anywhere
        const std::string locked = dir.file("locked");
        std::filesystem::create_directory(locked);
        chmod(locked.c_str(), 0555);
        EXPECT_FALSE(pc::check_screenshot_path(locked + "/x.png", error));
        // EXPECT continues after a failure, so the folder gets its write permission back either
        // way.
        chmod(locked.c_str(), 0755);
    }
}

// Another user who can write the folder cannot turn a screenshot into a write of the
// operator's files: a link at the old fixed temporary's name (shot.png.tmp) is never
// used, and a link at the screenshot's own name is refused with the reason on stderr.
TEST(Screenshot, NeverWritesThroughAnotherUsersLink) {
    test::c_messages english;
    if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
    test::temp_dir dir;
    test::write_file(dir.file("victim"), "the operator's file");
    for (const char* name : {"shot.png.tmp", "trap.png"}) {
        ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file(name).c_str()), 0);
        // lchown changes the owner of the link itself; chown would follow it and hand over the
        // victim file instead.
        ASSERT_EQ(lchown(dir.file(name).c_str(), 12345, 12345), 0);
    }
    const std::vector<uint8_t> frame = pattern();
    ASSERT_TRUE(pc::write_screenshot(dir.file("shot.png"), frame.data()));
    EXPECT_TRUE(test::load_picture(dir.file("shot.png")).valid());

    testing::internal::CaptureStderr();
    EXPECT_FALSE(pc::write_screenshot(dir.file("trap.png"), frame.data()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quarlen: " + dir.file("trap.png") + ": a symbolic link of another user (uid 12345), not followed\n");
    std::string error;
    // The early check must refuse the link too, not just the write.
    EXPECT_FALSE(pc::check_screenshot_path(dir.file("trap.png"), error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;

    EXPECT_EQ(test::read_file(dir.file("victim")), "the operator's file");
    struct stat st {};
    // lstat looks at the link, where stat would report on the victim. The link still being there
    // shows it was neither replaced nor removed.
    ASSERT_EQ(lstat(dir.file("shot.png.tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
