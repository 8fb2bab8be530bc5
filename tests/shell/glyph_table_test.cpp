// The upper half of the bitmap font as the screen shows it.
#include "display/surface.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

namespace {

// The nine Polish letters of the screen texts, drawn through the surface with the table
// installed as the glyph source: every pixel of the 8x8 cell against the fixed rows.
TEST(GlyphTable, PolishLettersDrawTheirFixedRows) {
    const struct {
        const char* letter;
        uint8_t code;
        uint8_t rows[8];
    } letters[] = {
        {"ą", 0x86, {0x00, 0x00, 0x78, 0x0C, 0x7C, 0xCC, 0x76, 0x0C}},
        {"ć", 0x8D, {0x18, 0x30, 0x78, 0xCC, 0xC0, 0xCC, 0x78, 0x00}},
        {"ę", 0x91, {0x00, 0x00, 0x78, 0xCC, 0xFC, 0xC0, 0x78, 0x30}},
        {"ł", 0x92, {0x70, 0x3C, 0x38, 0x70, 0xF0, 0x30, 0x78, 0x00}},
        {"ó", 0xA2, {0x18, 0x30, 0x78, 0xCC, 0xCC, 0xCC, 0x78, 0x00}},
        {"ś", 0x9E, {0x0C, 0x18, 0x7C, 0xC0, 0x78, 0x0C, 0xF8, 0x00}},
        {"ż", 0xA7, {0x00, 0x00, 0xFC, 0x18, 0xFC, 0x60, 0xFC, 0x00}},
        {"Ł", 0x9C, {0xF0, 0x64, 0x6C, 0x7C, 0xE2, 0x66, 0xFE, 0x00}},
        {"Ą", 0x8F, {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x18}},
    };
    test::start_headless();
    pc_set_glyph_source(&glyph_table[0][0]);
    set_color(15);
    for (const auto& l : letters) {
        clear_screen();
        const char text[2] = {char(l.code), 0};
        draw_text(40, 30, text);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                ASSERT_EQ(test::pixel(40 + c, 30 + r), (l.rows[r] & (0x80 >> c)) ? 15 : 0)
                    << l.letter << " row " << r << " column " << c;
    }
}

bool any_bit(const uint8_t* g) {
    for (int r = 0; r < 8; ++r)
        if (g[r]) return true;
    return false;
}

TEST(GlyphTable, EveryCodeHasAGlyphExceptTheBlankAt255) {
    for (int c = 128; c < 255; ++c) EXPECT_TRUE(any_bit(glyph_table[c - 128])) << std::hex << c;
    EXPECT_FALSE(any_bit(glyph_table[255 - 128]));
}

bool bit(int code, int x, int y) { return glyph_table[code - 128][y] & (0x80 >> x); }

// Box-drawing characters reach each edge of the cell exactly where the character has an
// arm: a single line on the centre column/row 3, a double line on 2 and 4 with 3 clear.
// So any two neighbouring box characters join.
TEST(GlyphTable, BoxDrawingArmsMeetTheCellEdges) {
    enum { N = 0, S = 1, D = 2 };
    const struct {
        int code;
        int up, down, left, right;
    } boxes[] = {
        {0xB3, S, S, N, N}, {0xB4, S, S, S, N}, {0xB5, S, S, D, N}, {0xB6, D, D, S, N}, {0xB7, N, D, S, N},
        {0xB8, N, S, D, N}, {0xB9, D, D, D, N}, {0xBA, D, D, N, N}, {0xBB, N, D, D, N}, {0xBC, D, N, D, N},
        {0xBD, D, N, S, N}, {0xBE, S, N, D, N}, {0xBF, N, S, S, N}, {0xC0, S, N, N, S}, {0xC1, S, N, S, S},
        {0xC2, N, S, S, S}, {0xC3, S, S, N, S}, {0xC4, N, N, S, S}, {0xC5, S, S, S, S}, {0xC6, S, S, N, D},
        {0xC7, D, D, N, S}, {0xC8, D, N, N, D}, {0xC9, N, D, N, D}, {0xCA, D, N, D, D}, {0xCB, N, D, D, D},
        {0xCC, D, D, N, D}, {0xCD, N, N, D, D}, {0xCE, D, D, D, D}, {0xCF, S, N, D, D}, {0xD0, D, N, S, S},
        {0xD1, N, S, D, D}, {0xD2, N, D, S, S}, {0xD3, D, N, N, S}, {0xD4, S, N, N, D}, {0xD5, N, S, N, D},
        {0xD6, N, D, N, S}, {0xD7, D, D, S, S}, {0xD8, S, S, D, D}, {0xD9, S, N, S, N}, {0xDA, N, S, N, S},
    };
    // The pixels of one edge, along it: top row left to right, and so on.
    auto edge = [](int code, int which, int i) {
        switch (which) {
            case 0: return bit(code, i, 0);
            case 1: return bit(code, i, 7);
            case 2: return bit(code, 0, i);
            default: return bit(code, 7, i);
        }
    };
    for (const auto& b : boxes) {
        const int arms[4] = {b.up, b.down, b.left, b.right};
        for (int e = 0; e < 4; ++e)
            for (int i = 0; i < 8; ++i) {
                const bool want = (arms[e] == S && i == 3) || (arms[e] == D && (i == 2 || i == 4));
                EXPECT_EQ(edge(b.code, e, i), want) << std::hex << b.code << " edge " << e << " pixel " << i;
            }
    }
    // Double lines stay two lines through their joins: the centre of a double cross and
    // the gaps of a double corner are clear.
    EXPECT_FALSE(bit(0xCE, 3, 3));
    EXPECT_FALSE(bit(0xC9, 3, 3));
    EXPECT_TRUE(bit(0xC9, 2, 2)) << "outer corner";
    EXPECT_TRUE(bit(0xC9, 4, 4)) << "inner corner";
    EXPECT_FALSE(bit(0xC9, 3, 4));
}

TEST(GlyphTable, BlockCharacters) {
    const struct {
        int code;
        uint8_t rows[8];
    } blocks[] = {
        {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0xDC, {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0xDD, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}},
        {0xDE, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}},
        {0xDF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& b : blocks)
        for (int r = 0; r < 8; ++r) EXPECT_EQ(glyph_table[b.code - 128][r], b.rows[r]) << std::hex << b.code;
    // The three shades cover a quarter, a half and three quarters of the cell.
    const int shade[3] = {0xB0, 0xB1, 0xB2};
    for (int k = 0; k < 3; ++k) {
        int set = 0;
        for (int r = 0; r < 8; ++r) set += __builtin_popcount(glyph_table[shade[k] - 128][r]);
        EXPECT_EQ(set, 16 * (k + 1)) << std::hex << shade[k];
    }
}

}  // namespace
