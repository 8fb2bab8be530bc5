// Text as the station and its PC handle it: the program's texts are Mazovia bytes, the
// world around them (source files, key scripts, the terminal, the window's text input,
// the companion tools' output) speaks UTF-8. One table of the code page, one decoder and
// one encoder, all constexpr, so the _mz literals are turned into Mazovia at compile time
// by the same code that converts typed text at run time. pc.h includes this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// Mazovia, the Polish DOS code page: CP437 with eighteen Polish letters in place of some
// accented Latin letters and currency signs. Codes below 0x80 are ASCII; these are the
// Unicode code points of codes 0x80..0xFF, sixteen to a row.
// clang-format off
inline constexpr uint16_t mazovia_upper_half[128] = {
    // 0x80: Ç ü é â ä à ą ç ê ë è ï î ć Ä Ą
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x0105, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x0107, 0x00C4, 0x0104,
    // 0x90: Ę ę ł ô ö Ć û ù Ś Ö Ü ¢ Ł ¥ ś ƒ
    0x0118, 0x0119, 0x0142, 0x00F4, 0x00F6, 0x0106, 0x00FB, 0x00F9,
    0x015A, 0x00D6, 0x00DC, 0x00A2, 0x0141, 0x00A5, 0x015B, 0x0192,
    // 0xA0: Ź Ż ó Ó ń Ń ź ż ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x0179, 0x017B, 0x00F3, 0x00D3, 0x0144, 0x0143, 0x017A, 0x017C,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0: shades and single/double box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    // 0xC0: box drawing
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    // 0xD0: box drawing and blocks
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: Greek letters and mathematics
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    // 0xF0: mathematics, degree, square, no-break space
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

constexpr uint32_t mazovia_to_unicode(uint8_t code) { return code < 0x80 ? code : mazovia_upper_half[code - 0x80]; }

// The Mazovia code of a code point, or -1 when the page has none.
constexpr int unicode_to_mazovia(uint32_t code_point) {
    if (code_point < 0x80) return int(code_point);
    for (int i = 0; i < 128; ++i)
        if (mazovia_upper_half[i] == code_point) return 0x80 + i;
    return -1;
}

// ---- UTF-8 ---------------------------------------------------------------------------
// The one rule for malformed input: a sequence is taken only in its shortest form, for a
// code point up to U+10FFFF that is not a surrogate (U+D800..U+DFFF), with every byte
// present. Anything else is malformed, and whoever goes on past it skips one byte.

constexpr bool utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// How many bytes the sequence that byte starts has: 1..4, or 0 when it starts none (a
// continuation byte, or one of C0, C1, F5..FF, which only ever begin malformed sequences).
constexpr int utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF5) return 4;
    return 0;
}

// Decodes the sequence at the start of text[0..size): returns its length 1..4 with its
// code point in cp, or 0 when it is malformed or cut short by the end of the text.
constexpr int utf8_decode(const char* text, size_t size, uint32_t& cp) {
    if (size == 0) return 0;
    const unsigned char lead = static_cast<unsigned char>(text[0]);
    const int length = utf8_sequence_length(lead);
    if (length == 0 || size < size_t(length)) return 0;
    if (length == 1) {
        cp = lead;
        return 1;
    }
    uint32_t value = lead & (0x7Fu >> length);
    for (int k = 1; k < length; ++k) {
        const unsigned char byte = static_cast<unsigned char>(text[k]);
        if (!utf8_continuation(byte)) return 0;
        value = (value << 6) | (byte & 0x3Fu);
    }
    constexpr uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    cp = value;
    return length;
}

// Writes cp as UTF-8 to out, which has room for 4 bytes; returns the number of bytes, or
// 0 for a surrogate or a code point above U+10FFFF, which have no UTF-8 form.
constexpr int utf8_encode(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace pc
