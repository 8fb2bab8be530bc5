// The text mode: the 80 x 25 screen the console writes to, its picture, and the console
// font behind it (the packaged one, the built-in glyphs, and files that are no font).
#include "pc/console_font.h"
#include "pc/text_screen.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

std::string row_text(const pc::text_screen& t, int row) {
    return std::string(reinterpret_cast<const char*>(t.code[row]), pc::TEXT_COLUMNS);
}

TEST(TextScreen, WritesMoveTheCursorWrapAndScrollAsTheConsoleDoes) {
    struct write_case {
        const char* what;
        int at_column, at_row;  // 1-based; 0: no move
        const char* text;
        int row, column;  // the cursor after, from 0
    } cases[] = {
        {"plain text", 0, 0, "abc", 0, 3},
        {"a line feed starts the next line", 0, 0, "ab\ncd", 1, 2},
        {"a carriage return the same line", 0, 0, "abc\rX", 0, 1},
        {"a tab the next multiple of 8", 0, 0, "a\tb", 0, 9},
        {"a backspace steps back", 0, 0, "ab\bX", 0, 2},
        {"write at column and row", 63, 15, "wersja", 14, 68},
        {"a full line wraps", 75, 1, "0123456789", 1, 4},
        {"positions outside are clamped", 99, 99, "", 24, 79},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::text_screen t;
        if (c.at_column) t.move_to(c.at_column, c.at_row);
        t.write(c.text);
        EXPECT_EQ(t.row, c.row);
        EXPECT_EQ(t.column, c.column);
    }
    pc::text_screen t;
    t.write("ab\bX");
    EXPECT_EQ(row_text(t, 0).substr(0, 3), "aX ");
    t.move_to(75, 1);
    t.write("0123456789");
    EXPECT_EQ(row_text(t, 0).substr(74), "012345");
    EXPECT_EQ(row_text(t, 1).substr(0, 6), "6789  ");

    // Below the last row the screen scrolls: the emblem's 14 line feeds move it up.
    pc::text_screen s;
    s.move_to(10, 10);
    s.write("emblem");
    s.move_to(60, 17);
    s.write("linia");
    for (int i = 0; i < 14; ++i) s.write("\n");
    EXPECT_EQ(s.row, 24);
    EXPECT_EQ(row_text(s, 3).substr(9, 6), "emblem");  // row 10 moved up by 6
    EXPECT_EQ(row_text(s, 10).substr(59, 5), "linia");
    EXPECT_EQ(row_text(s, 24), std::string(80, ' '));
}

TEST(TextScreen, RendersCellsCentredInTheScreenWithTheCursorUnderline) {
    pc::console_font font;
    pc::builtin_console_font(font);
    pc::text_screen t;
    t.move_to(80, 25);
    t.write("\x86");  // ą in the last cell; the cursor then wraps, scrolling, to (0, 24)
    std::vector<uint8_t> frame(size_t(PC_SCREEN_WIDTH) * PC_SCREEN_HEIGHT, 9);
    t.render(font, true, frame.data());
    auto at = [&](int x, int y) { return int(frame[size_t(y) * PC_SCREEN_WIDTH + x]); };
    for (int x = 0; x < PC_SCREEN_WIDTH; ++x) {
        EXPECT_EQ(at(x, 0), 0);
        EXPECT_EQ(at(x, 39), 0);
        EXPECT_EQ(at(x, 440), 0);
        EXPECT_EQ(at(x, 479), 0);
    }
    // After the scroll ą stands in row 24 (from 1), column 80.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool dot = font.glyphs[0x86][y] & (0x80 >> x);
            EXPECT_EQ(at(632 + x, 40 + 23 * 16 + y), dot ? 7 : 0) << x << "," << y;
        }
    // The cursor: lines 14 and 15 of its cell lit in the text's colour, or not at all.
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(at(x, 40 + 24 * 16 + 14), 7);
        EXPECT_EQ(at(x, 40 + 24 * 16 + 15), 7);
    }
    t.render(font, false, frame.data());
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 40 + 24 * 16 + 15), 0);
}

// The characters the station writes on its text screen: ASCII, the Polish letters and
// the emblem's blocks.
std::vector<int> written_codes() {
    std::vector<int> codes;
    for (int c = 0x21; c < 0x7F; ++c) codes.push_back(c);
    for (int c : {0x86, 0x8F, 0x8D, 0x95, 0x91, 0x90, 0x92, 0x9C, 0xA4, 0xA5, 0xA2,
                  0xA3, 0x9E, 0x98, 0xA6, 0xA0, 0xA7, 0xA1, 0xDB, 0xDC, 0xDF})
        codes.push_back(c);
    return codes;
}

std::string glyph_of(const pc::console_font& f, int code) {
    return std::string(reinterpret_cast<const char*>(f.glyphs[code]), pc::GLYPH_HEIGHT);
}

TEST(ConsoleFont, BuiltInGlyphsShowEveryWrittenCharacterEachItsOwn) {
    pc::console_font f;
    pc::builtin_console_font(f);
    EXPECT_EQ(f.source, "built-in");
    std::set<std::string> seen;
    const std::string blank(pc::GLYPH_HEIGHT, '\0');
    for (int c : written_codes()) {
        SCOPED_TRACE(c);
        EXPECT_NE(glyph_of(f, c), blank);
        EXPECT_TRUE(seen.insert(glyph_of(f, c)).second) << "the same glyph as another character";
    }
    // Blocks are exact halves; a code without a glyph of its own is a hollow box, never blank.
    EXPECT_EQ(glyph_of(f, 0xDF), std::string(8, '\xFF') + std::string(8, '\0'));
    EXPECT_EQ(glyph_of(f, 0xDC), std::string(8, '\0') + std::string(8, '\xFF'));
    EXPECT_EQ(glyph_of(f, 0xE0), glyph_of(f, 0xEA));  // α and Ω: both the placeholder
    EXPECT_NE(glyph_of(f, 0xE0), blank);
}

TEST(ConsoleFont, ThePackagedVgaFontGivesNearlyEveryCodeAndTheRestIsBuiltIn) {
    if (!std::filesystem::exists(pc::DEFAULT_CONSOLE_FONT)) GTEST_SKIP() << "console-setup-linux is not installed";
    pc::console_font f, builtin;
    std::string error;
    ASSERT_TRUE(pc::load_console_font(pc::DEFAULT_CONSOLE_FONT, f, error)) << error;
    pc::builtin_console_font(builtin);
    // Uni2-VGA16 lacks ▀ ▄ ▌ ▐ ▓, ⌂ and most pictures of the control codes.
    EXPECT_GE(f.from_file, 225);
    for (int c : written_codes()) {
        SCOPED_TRACE(c);
        EXPECT_NE(glyph_of(f, c), std::string(pc::GLYPH_HEIGHT, '\0'));
        if (c < 0xDB) {  // the full block is the same either way; the half blocks are built in
            EXPECT_NE(glyph_of(f, c), glyph_of(builtin, c)) << "not from the font file";
        }
    }
    EXPECT_EQ(glyph_of(f, 0xDF), glyph_of(builtin, 0xDF));
}

// A PSF 2 file: a header with the given size fields, glyphs, and a Unicode table.
std::string psf2(uint32_t count, uint32_t height, uint32_t width, uint32_t flags, const std::string& glyphs,
                 const std::string& table) {
    std::string d;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) d += char((v >> (8 * i)) & 0xFF);
    };
    u32(0x864AB572);
    u32(0);
    u32(32);
    u32(flags);
    u32(count);
    u32(height * ((width + 7) / 8));
    u32(height);
    u32(width);
    return d + glyphs + table;
}

TEST(ConsoleFont, FilesThatAreNoUsableFontAreRefusedWithTheReason) {
    test::temp_dir dir;
    const std::string a_glyph = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10";
    struct file_case {
        const char* what;
        std::string bytes;
        const char* error;  // nullptr: loads
    } cases[] = {
        {"an 8x16 PSF 2 font mapping its glyph to A and to Ł", psf2(1, 16, 8, 1, a_glyph, "A\xC5\x81\xFF"), nullptr},
        {"an 8x8 font", psf2(1, 8, 8, 1, a_glyph.substr(0, 8), "A\xFF"), "not an 8x16 font"},
        {"a font without a Unicode table", psf2(1, 16, 8, 0, a_glyph, ""), "no Unicode table"},
        {"a font cut short", psf2(256, 16, 8, 1, a_glyph, ""), "cut short"},
        {"PSF 1 without a table", std::string("\x36\x04\x00\x10", 4) + std::string(256 * 16, '\0'), "no Unicode table"},
        {"a text file", "1\r\n0\r\n", "not a PSF console font"},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("font.psf");
        test::write_file(path, c.bytes);
        pc::console_font f;
        std::string error;
        const bool loaded = pc::load_console_font(path, f, error);
        pc::console_font builtin;
        pc::builtin_console_font(builtin);
        if (!c.error) {
            ASSERT_TRUE(loaded) << error;
            EXPECT_EQ(f.from_file, 2);
            EXPECT_EQ(glyph_of(f, 'A'), a_glyph);
            EXPECT_EQ(glyph_of(f, 0x9C), a_glyph);
            EXPECT_EQ(glyph_of(f, 'B'), glyph_of(builtin, 'B'));
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(glyph_of(f, 'A'), glyph_of(builtin, 'A')) << "the built-in glyphs stand in";
    }
    pc::console_font f;
    std::string error;
    EXPECT_FALSE(pc::load_console_font(dir.file("none.psf.gz"), f, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(TextMode, AHeadlessScreenShowsTheTextScreenUntilGraphicsOpenAndAfterTheyClose) {
    pc::set_console_font_path("/nonexistent/font.psf.gz");  // the built-in glyphs, wherever this runs
    pc::console_font builtin;
    pc::builtin_console_font(builtin);
    test::start_headless("", false);
    pc_console_clear();
    pc_console_write("\x9C");  // Ł at the first cell
    auto first_cell_matches = [&](int code) {
        const uint8_t* frame = pc::shown_frame(false);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                if ((frame[size_t(40 + y) * PC_SCREEN_WIDTH + x] != 0) != bool(builtin.glyphs[code][y] & (0x80 >> x)))
                    return false;
        return true;
    };
    EXPECT_TRUE(first_cell_matches(0x9C));
    ASSERT_EQ(pc_open_graphics(), nullptr);
    pc_framebuffer()[0] = 14;
    EXPECT_EQ(pc::shown_frame()[0], 14);
    pc_close_graphics();
    EXPECT_TRUE(first_cell_matches(0x9C));
    pc::unbind();
    pc::set_console_font_path(pc::DEFAULT_CONSOLE_FONT);
}

}  // namespace
