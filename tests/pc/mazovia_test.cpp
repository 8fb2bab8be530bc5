// Mazovia <-> Unicode: the Polish letters at their codes, CP437 everywhere else.
#include "pc/platform.h"

#include <gtest/gtest.h>

namespace {

TEST(Mazovia, PolishLettersRoundTrip) {
    const struct {
        uint32_t letter;
        int code;
    } letters[] = {
        {0x105, 0x86}, {0x104, 0x8F}, {0x107, 0x8D}, {0x106, 0x95}, {0x119, 0x91}, {0x118, 0x90},
        {0x142, 0x92}, {0x141, 0x9C}, {0x144, 0xA4}, {0x143, 0xA5}, {0x0F3, 0xA2}, {0x0D3, 0xA3},
        {0x15B, 0x9E}, {0x15A, 0x98}, {0x17A, 0xA6}, {0x179, 0xA0}, {0x17C, 0xA7}, {0x17B, 0xA1},
    };
    for (const auto& l : letters) {
        SCOPED_TRACE(l.code);
        EXPECT_EQ(pc::unicode_to_mazovia(l.letter), l.code);
        EXPECT_EQ(pc::mazovia_to_unicode(uint8_t(l.code)), l.letter);
    }
}

TEST(Mazovia, OtherBytesAreCp437) {
    const struct {
        int code;
        uint32_t cp;
    } anchors[] = {
        {0x80, 0xC7},   {0x85, 0xE0},   {0x87, 0xE7},   {0x9B, 0xA2},   {0xA8, 0xBF},
        {0xB0, 0x2591}, {0xB3, 0x2502}, {0xBA, 0x2551}, {0xC4, 0x2500}, {0xC5, 0x253C},
        {0xC9, 0x2554}, {0xCD, 0x2550}, {0xD9, 0x2518}, {0xDA, 0x250C}, {0xDB, 0x2588},
        {0xDF, 0x2580}, {0xE1, 0xDF},   {0xF8, 0xB0},   {0xFD, 0xB2},   {0xFF, 0xA0},
    };
    for (const auto& a : anchors) EXPECT_EQ(pc::mazovia_to_unicode(uint8_t(a.code)), a.cp) << a.code;
    // Every byte maps to a distinct character and back; ASCII is itself.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(pc::unicode_to_mazovia(pc::mazovia_to_unicode(uint8_t(c))), c) << c;
    // Letters the Polish ones displaced, and characters outside the page, have no code.
    for (uint32_t cp : {0xE5u, 0xC5u, 0xF1u, 0xA3u, 0x20ACu, 0x1F600u}) EXPECT_EQ(pc::unicode_to_mazovia(cp), -1) << cp;
}

}  // namespace
