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
// clang-format off
#define GLYPH8(s)                                                                        \
    {                                                                                    \
        glyph_row(s, 0), glyph_row(s, 1), glyph_row(s, 2), glyph_row(s, 3),             \
            glyph_row(s, 4), glyph_row(s, 5), glyph_row(s, 6), glyph_row(s, 7)           \
    }
// clang-format on

// Codes 0..127 (control codes 0..31 are blank).
extern const uint8_t bitmap_font[128][8];

// ---- small stroked font ------------------------------------------------------------------
// Glyph cell: capitals and digits are 7 rows high (rows 0..6, row 6 the baseline), small
// letters 5 (rows 2..6), descenders and ogoneks reach row 8, and the accents of capitals
// stand above the cell in rows -3 and -2. Most glyphs are 4 pixels wide and advance 5;
// the widest (M, T, V, W, Y, m, v, w, #, Ω) are 5 wide and advance 6.
constexpr int STROKED_CAP_HEIGHT = 7;
constexpr int STROKED_CELL_HEIGHT = 9;
constexpr int STROKED_TOP_ROW = -3;

// Strokes of a character: points "xy" separated by blanks, x a digit, y a digit or, for
// the rows above the cell, a (-1), b (-2) or c (-3); "|" lifts the pen. A stroke of one
// point is a single pixel. Every code from 1 has strokes: printable ASCII, the letters
// and unit signs of the Mazovia upper half that labels use (the Polish letters, µ ° ± ²
// Ω), a blank for 0xFF as for the space, and a crossed box for any other code, so no
// character of a label is ever drawn as nothing. nullptr for code 0.
const char* stroked_glyph(unsigned char code);
// The column and row of the point a stroke text starts with; false when it holds none.
constexpr bool stroke_point(const char* s, int* x, int* y) {
    if (s[0] < '0' || s[0] > '9') return false;
    if (s[1] >= '0' && s[1] <= '9') *y = s[1] - '0';
    else if (s[1] >= 'a' && s[1] <= 'c') *y = 'a' - 1 - s[1];
    else return false;
    *x = s[0] - '0';
    return true;
}
// Columns the glyph covers (0 for a blank) and how far the pen moves after it.
int stroked_ink_width(unsigned char code);
int stroked_advance(unsigned char code);
