// Program texts are Mazovia bytes. They are written in the source as UTF-8 literals with
// the suffix _mz, which turns them into Mazovia at compile time: "Powrót"_mz. The
// conversion is the PC's own (pc/text.h), so a literal and a typed letter always agree;
// a literal that is not UTF-8, or holds a character the code page lacks, does not compile.
#pragma once

#include "pc/pc.h"

#include <cstddef>

namespace mazovia_detail {

template <std::size_t N>
struct text {
    char bytes[N]{};
    consteval text(const char (&utf8)[N]) {
        std::size_t out = 0;
        for (std::size_t i = 0; i + 1 < N;) {
            uint32_t cp = 0;
            const int length = pc::utf8_decode(utf8 + i, N - 1 - i, cp);
            if (length == 0) throw "text that is not UTF-8";
            const int code = pc::unicode_to_mazovia(cp);
            if (code < 0) throw "character without a Mazovia code";
            bytes[out++] = static_cast<char>(code);
            i += static_cast<std::size_t>(length);
        }
    }
};

}  // namespace mazovia_detail

template <mazovia_detail::text T>
constexpr const char* operator""_mz() {
    return T.bytes;
}
