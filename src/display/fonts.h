// The two fonts of the surface, kept as data beside it: the 8x8 bitmap font for codes
// 0..127 (codes 128..255 come from the PC's glyph source) and the small stroked font.
#pragma once

#include <cstdint>

// ---- 8x8 bitmap glyphs ----------------------------------------------------------------
// A glyph is written in the source as eight rows of eight cells, '#' set and '.' clear,
// rows separated by one blank: "..##.... .####... ##..##.. ...". GLYPH8 turns such a
// picture into its eight row bytes (top row first, bit 7 the leftmost pixel) at compile
// time, so the tables stay plain constant arrays.
constexpr uint8_t glyph_row(const char* picture, int row) {
    uint8_t bits = 0;
    const char* p = picture + row * 9;
    for (int i = 0; i < 8; ++i)
        if (p[i] == '#') bits |= uint8_t(0x80 >> i);
    return bits;
}
#define GLYPH8(s)                                                                        \
    {                                                                                    \
        glyph_row(s, 0), glyph_row(s, 1), glyph_row(s, 2), glyph_row(s, 3),             \
            glyph_row(s, 4), glyph_row(s, 5), glyph_row(s, 6), glyph_row(s, 7)           \
    }

// Codes 0..127 (control codes 0..31 are blank).
extern const uint8_t bitmap_font[128][8];

// ---- small stroked font ------------------------------------------------------------------
// Glyph cell: capitals and digits are 7 rows high (rows 0..6, row 6 the baseline), small
// letters 5 (rows 2..6), descenders reach row 8. Most glyphs are 4 pixels wide and
// advance 5; the widest (M, T, V, W, Y, m, v, w, #) are 5 wide and advance 6.
constexpr int STROKED_CAP_HEIGHT = 7;
constexpr int STROKED_CELL_HEIGHT = 9;

// Strokes of a printable ASCII character (32..126): points "xy" of one digit each,
// separated by blanks; "|" lifts the pen. A stroke of one point is a single pixel.
// nullptr for any other code.
const char* stroked_glyph(unsigned char code);
// Columns the glyph covers (0 for a blank) and how far the pen moves after it.
int stroked_ink_width(unsigned char code);
int stroked_advance(unsigned char code);
