// The small stroked font: printable ASCII, the Polish letters and the unit signs of the
// Mazovia upper half drawn as 1-pixel polylines. Capitals are 7 pixels high; the
// five-character scale labels ("199.5") and the three-character unit labels of the dial
// and the chart fit their boxes (27 and 17 pixels wide).
#include "display/fonts.h"

namespace {

// Index: code - 32.
// clang-format off
const char* const strokes[95] = {
    "",                                         // space
    "01 04 | 06",                               // !
    "00 01 | 20 21",                            // "
    "11 15 | 31 35 | 02 42 | 04 44",            // #
    "31 11 02 13 23 34 25 05 | 20 26",          // $
    "00 | 36 | 05 31",                          // %
    "36 02 01 10 21 22 04 05 16 26 34",         // &
    "00 01",                                    // '
    "20 11 15 26",                              // (
    "00 11 15 06",                              // )
    "12 14 | 02 24 | 22 04",                    // *
    "12 14 | 03 23",                            // +
    "16 07",                                    // ,
    "03 33",                                    // -
    "06",                                       // .
    "06 30",                                    // /
    "10 20 31 35 26 16 05 01 10",               // 0
    "11 20 26 | 16 36",                         // 1
    "01 10 20 31 32 06 36",                     // 2
    "01 10 20 31 32 23 13 | 23 34 35 26 16 05", // 3
    "26 20 04 34",                              // 4
    "30 00 02 22 33 35 26 16 05",               // 5
    "20 10 01 05 16 26 35 34 23 03",            // 6
    "00 30 31 14 16",                           // 7
    "10 20 31 32 23 13 02 01 10 | 13 04 05 16 26 35 34 23", // 8
    "33 13 02 01 10 20 31 35 26 16",            // 9
    "02 | 05",                                  // :
    "12 | 15 06",                               // ;
    "21 03 25",                                 // <
    "02 32 | 04 34",                            // =
    "01 23 05",                                 // >
    "01 10 20 31 32 13 14 | 16",                // ?
    "33 22 13 14 25 35 31 20 10 01 05 16 36",   // @
    "06 01 10 20 31 36 | 03 33",                // A
    "06 00 20 31 32 23 03 | 23 34 35 26 06",    // B
    "31 20 10 01 05 16 26 35",                  // C
    "00 20 31 35 26 06 00",                     // D
    "30 00 06 36 | 03 23",                      // E
    "30 00 06 | 03 23",                         // F
    "31 20 10 01 05 16 26 35 33 23",            // G
    "00 06 | 30 36 | 03 33",                    // H
    "00 20 | 10 16 | 06 26",                    // I
    "30 35 26 16 05",                           // J
    "00 06 | 30 03 36",                         // K
    "00 06 36",                                 // L
    "06 00 23 40 46",                           // M
    "06 00 36 30",                              // N
    "10 20 31 35 26 16 05 01 10",               // O
    "06 00 20 31 32 23 03",                     // P
    "10 20 31 35 26 16 05 01 10 | 24 36",       // Q
    "06 00 20 31 32 23 03 | 13 36",             // R
    "31 20 10 01 02 13 23 34 35 26 16 05",      // S
    "00 40 | 20 26",                            // T
    "00 05 16 26 35 30",                        // U
    "00 26 40",                                 // V
    "00 16 23 36 40",                           // W
    "00 36 | 30 06",                            // X
    "00 23 40 | 23 26",                         // Y
    "00 30 31 05 06 36",                        // Z
    "20 00 06 26",                              // [
    "00 36",                                    // backslash
    "00 20 26 06",                              // ]
    "02 11 22",                                 // ^
    "07 37",                                    // _
    "00 11",                                    // `
    "12 22 33 36 | 34 14 05 16 26 35",          // a
    "00 06 26 35 33 22 02",                     // b
    "32 12 03 05 16 36",                        // c
    "30 36 16 05 03 12 32",                     // d
    "04 34 33 22 12 03 05 16 36",               // e
    "16 11 20 30 | 02 22",                      // f
    "32 12 03 04 15 35 | 32 37 28 08",          // g
    "00 06 | 03 12 22 33 36",                   // h
    "00 | 02 06",                               // i
    "20 | 22 27 18 08",                         // j
    "00 06 | 32 04 36",                         // k
    "00 05 16",                                 // l
    "06 02 | 03 12 23 26 | 23 32 43 46",        // m
    "02 06 | 03 12 22 33 36",                   // n
    "12 22 33 35 26 16 05 03 12",               // o
    "08 02 22 33 34 25 05",                     // p
    "38 32 12 03 04 15 35",                     // q
    "02 06 | 04 22 32",                         // r
    "32 12 03 14 24 35 26 06",                  // s
    "10 15 26 36 | 02 32",                      // t
    "02 05 16 26 35 | 32 36",                   // u
    "02 26 42",                                 // v
    "02 16 23 36 42",                           // w
    "02 36 | 32 06",                            // x
    "02 05 16 36 | 32 37 28 08",                // y
    "02 32 06 36",                              // z
    "20 11 12 03 14 15 26",                     // {
    "00 07",                                    // |
    "00 11 12 23 14 15 06",                     // }
    "03 12 23 32",                              // ~
};
// clang-format on

// Codes from 128, at their places in the Mazovia code page. The accented letters are
// their base letters with the accent added: an acute or a dot in rows 0 and -1 over small
// letters and in rows -2 and -3 over capitals, an ogonek hooked below the right foot, and
// the stroke of l and L across a stem moved one column right.
struct upper_glyph {
    unsigned char code;
    const char* strokes;
};
// clang-format off
const upper_glyph upper_strokes[] = {
    {0x86, "12 22 33 36 27 38 | 34 14 05 16 26 35"},      // ą
    {0x8D, "32 12 03 05 16 36 | 20 3a"},                  // ć
    {0x8F, "06 01 10 20 31 36 27 38 | 03 33"},            // Ą
    {0x90, "30 00 06 36 27 38 | 03 23"},                  // Ę
    {0x91, "04 34 33 22 12 03 05 16 36 27 38"},           // ę
    {0x92, "10 15 26 | 04 22"},                           // ł
    {0x95, "31 20 10 01 05 16 26 35 | 2b 3c"},            // Ć
    {0x98, "31 20 10 01 02 13 23 34 35 26 16 05 | 2b 3c"},  // Ś
    {0x9C, "10 16 36 | 04 22"},                           // Ł
    {0x9E, "32 12 03 14 24 35 26 06 | 20 3a"},            // ś
    {0xA0, "00 30 31 05 06 36 | 2b 3c"},                  // Ź
    {0xA1, "00 30 31 05 06 36 | 2b"},                     // Ż
    {0xA2, "12 22 33 35 26 16 05 03 12 | 20 3a"},         // ó
    {0xA3, "10 20 31 35 26 16 05 01 10 | 2b 3c"},         // Ó
    {0xA4, "02 06 | 03 12 22 33 36 | 20 3a"},             // ń
    {0xA5, "06 00 36 30 | 2b 3c"},                        // Ń
    {0xA6, "02 32 06 36 | 20 3a"},                        // ź
    {0xA7, "02 32 06 36 | 20"},                           // ż
    {0xE6, "08 02 | 05 16 26 35 | 32 36"},                // µ
    {0xEA, "06 16 14 03 01 10 30 41 43 34 36 46"},        // Ω
    {0xF1, "12 14 | 03 23 | 06 26"},                      // ±
    {0xF8, "10 21 12 01 10"},                             // °
    {0xFD, "00 10 21 03 23"},                             // ²
};
// clang-format on

constexpr unsigned char BLANK_CODE = 0xFF;  // a space of the code page
const char* const MISSING = "00 30 36 06 00 36";  // a crossed box: no glyph for this code

}  // namespace

const char* stroked_glyph(unsigned char code) {
    if (code == 0) return nullptr;
    if (code >= 32 && code <= 126) return strokes[code - 32];
    if (code == BLANK_CODE) return strokes[0];
    for (const upper_glyph& g : upper_strokes)
        if (g.code == code) return g.strokes;
    return MISSING;
}

int stroked_ink_width(unsigned char code) {
    const char* s = stroked_glyph(code);
    if (!s) return 0;
    int widest = -1;
    for (int x = 0, y = 0; *s; ++s) {
        if (stroke_point(s, &x, &y)) {
            if (x > widest) widest = x;
            ++s;
        }
    }
    return widest + 1;
}

int stroked_advance(unsigned char code) {
    if (code == ' ' || code == BLANK_CODE) return 3;
    if (!stroked_glyph(code)) return 0;
    return stroked_ink_width(code) + 1;
}
