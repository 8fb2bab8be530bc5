// Program texts are Mazovia bytes. They are written in the source as UTF-8 literals with
// the suffix _mz, which turns them into Mazovia at compile time: "Powrót"_mz.
#pragma once

#include <cstddef>

namespace mazovia_detail {

// constexpr, not consteval: clang 14 refuses a consteval call with the constructor's locals.
constexpr int polish_code(unsigned cp) {
    switch (cp) {
        case 0x105: return 0x86;  // ą
        case 0x104: return 0x8F;  // Ą
        case 0x107: return 0x8D;  // ć
        case 0x106: return 0x95;  // Ć
        case 0x119: return 0x91;  // ę
        case 0x118: return 0x90;  // Ę
        case 0x142: return 0x92;  // ł
        case 0x141: return 0x9C;  // Ł
        case 0x144: return 0xA4;  // ń
        case 0x143: return 0xA5;  // Ń
        case 0xF3: return 0xA2;   // ó
        case 0xD3: return 0xA3;   // Ó
        case 0x15B: return 0x9E;  // ś
        case 0x15A: return 0x98;  // Ś
        case 0x17A: return 0xA6;  // ź
        case 0x179: return 0xA0;  // Ź
        case 0x17C: return 0xA7;  // ż
        case 0x17B: return 0xA1;  // Ż
        default: return -1;
    }
}

// The block and box-drawing characters the station's texts use (CP437 positions).
constexpr int graphic_code(unsigned cp) {
    switch (cp) {
        case 0x2588: return 0xDB;  // █
        case 0x2584: return 0xDC;  // ▄
        case 0x2580: return 0xDF;  // ▀
        case 0x2591: return 0xB0;  // ░
        case 0x2592: return 0xB1;  // ▒
        case 0x2593: return 0xB2;  // ▓
        case 0x2550: return 0xCD;  // ═
        case 0x2551: return 0xBA;  // ║
        case 0x2554: return 0xC9;  // ╔
        case 0x2557: return 0xBB;  // ╗
        case 0x255A: return 0xC8;  // ╚
        case 0x255D: return 0xBC;  // ╝
        default: return -1;
    }
}

template <std::size_t N>
struct text {
    char bytes[N]{};
    consteval text(const char (&utf8)[N]) {
        std::size_t out = 0;
        for (std::size_t i = 0; i + 1 < N;) {
            unsigned c = static_cast<unsigned char>(utf8[i]);
            if (c < 0x80) {
                bytes[out++] = static_cast<char>(c);
                i += 1;
            } else if ((c & 0xE0) == 0xC0 && i + 2 < N) {
                unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
                int code = polish_code(cp);
                if (code < 0) throw "letter without a Mazovia code";
                bytes[out++] = static_cast<char>(code);
                i += 2;
            } else if ((c & 0xF0) == 0xE0 && i + 3 < N) {
                unsigned cp = ((c & 0x0F) << 12) |
                              ((static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6) |
                              (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
                int code = graphic_code(cp);
                if (code < 0) throw "character without a Mazovia code";
                bytes[out++] = static_cast<char>(code);
                i += 3;
            } else {
                throw "letter without a Mazovia code";
            }
        }
    }
};

}  // namespace mazovia_detail

template <mazovia_detail::text T>
constexpr const char* operator""_mz() {
    return T.bytes;
}
