// Text: Mazovia <-> Unicode (the Polish letters at their codes, CP437 everywhere else),
// the one UTF-8 rule, and every reader of UTF-8 keeping to it.
#include "pc/platform.h"
#include "pc/sdl/sdl_window.h"
#include "shell/mazovia_text.h"

#include <gtest/gtest.h>

#include <string>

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
        {0x80, 0xC7},   {0x85, 0xE0},   {0x87, 0xE7},   {0x9B, 0xA2},   {0xA8, 0xBF},   {0xB0, 0x2591}, {0xB3, 0x2502},
        {0xBA, 0x2551}, {0xC4, 0x2500}, {0xC5, 0x253C}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xD9, 0x2518}, {0xDA, 0x250C},
        {0xDB, 0x2588}, {0xDF, 0x2580}, {0xE1, 0xDF},   {0xF8, 0xB0},   {0xFD, 0xB2},   {0xFF, 0xA0},
    };
    for (const auto& a : anchors) EXPECT_EQ(pc::mazovia_to_unicode(uint8_t(a.code)), a.cp) << a.code;
    // Every byte maps to a distinct character and back; ASCII is itself.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(pc::unicode_to_mazovia(pc::mazovia_to_unicode(uint8_t(c))), c) << c;
    // Letters the Polish ones displaced, and characters outside the page, have no code.
    for (uint32_t cp : {0xE5u, 0xC5u, 0xF1u, 0xA3u, 0x20ACu, 0x1F600u}) EXPECT_EQ(pc::unicode_to_mazovia(cp), -1) << cp;
}

}  // namespace

namespace {

struct utf8_case {
    const char* name;
    std::string bytes;
    int length;  // 0: malformed
    uint32_t cp;
};

const utf8_case utf8_cases[] = {
    {"ASCII", "A", 1, 0x41},
    {"NUL", std::string(1, '\0'), 1, 0},
    {"ą", "\xC4\x85", 2, 0x105},
    {"Ż", "\xC5\xBB", 2, 0x17B},
    {"smallest two-byte", "\xC2\x80", 2, 0x80},
    {"█", "\xE2\x96\x88", 3, 0x2588},
    {"last before the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
    {"first after the surrogates", "\xEE\x80\x80", 3, 0xE000},
    {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    {"overlong space", "\xC0\xA0", 0, 0},
    {"overlong U+007F", "\xC1\xBF", 0, 0},
    {"overlong three-byte NUL", "\xE0\x80\x80", 0, 0},
    {"overlong U+07FF", "\xE0\x9F\xBF", 0, 0},
    {"overlong U+FFFF", "\xF0\x8F\xBF\xBF", 0, 0},
    {"surrogate U+D800", "\xED\xA0\x80", 0, 0},
    {"surrogate U+DFFF", "\xED\xBF\xBF", 0, 0},
    {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
    {"lead F5", "\xF5\x80\x80\x80", 0, 0},
    {"byte FF", "\xFF", 0, 0},
    {"stray continuation", "\x80", 0, 0},
    {"two-byte cut", "\xC4", 0, 0},
    {"three-byte cut", "\xE2\x96", 0, 0},
    {"four-byte cut", "\xF0\x9F\x98", 0, 0},
    {"continuation missing", "\xC4\x41", 0, 0},
};

TEST(Utf8, DecoderTakesOnlyShortestFormsOfRealCodePoints) {
    for (const utf8_case& c : utf8_cases) {
        SCOPED_TRACE(c.name);
        uint32_t cp = 0xFFFFFFFF;
        EXPECT_EQ(pc::utf8_decode(c.bytes.data(), c.bytes.size(), cp), c.length);
        if (c.length > 0) {
            EXPECT_EQ(cp, c.cp);
        }
        // What follows a sequence is never part of it.
        const std::string longer = c.bytes + "z";
        EXPECT_EQ(pc::utf8_decode(longer.data(), longer.size(), cp), c.length);
    }
    uint32_t cp = 0;
    EXPECT_EQ(pc::utf8_decode("", 0, cp), 0);
}

TEST(Utf8, EncoderWritesEveryCodePointTheDecoderTakesBack) {
    char out[4];
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const int n = pc::utf8_encode(cp, out);
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            ASSERT_EQ(n, 0) << cp;
            continue;
        }
        ASSERT_EQ(n, cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4) << cp;
        uint32_t back = 0;
        ASSERT_EQ(pc::utf8_decode(out, size_t(n), back), n) << cp;
        ASSERT_EQ(back, cp);
    }
    EXPECT_EQ(pc::utf8_encode(0x110000, out), 0);
}

// The readers of typed text: a key script refuses malformed text and characters the code
// page lacks; the window drops both and keeps what follows.
TEST(Utf8, KeyScriptsAndWindowTextKeepTheSameRule) {
    for (const utf8_case& c : utf8_cases) {
        SCOPED_TRACE(c.name);
        const int mazovia = c.length > 0 ? pc::unicode_to_mazovia(c.cp) : -1;
        std::string error;
        auto keys = pc::make_script_keys("\"" + c.bytes + "\"", "keys", error);
        if (c.length == 0) {
            EXPECT_EQ(keys, nullptr);
            EXPECT_NE(error.find("text that is not UTF-8"), std::string::npos) << error;
        } else {
            EXPECT_EQ(keys != nullptr, mazovia >= 0) << error;
        }
        if (c.bytes[0] == '\0') continue;  // the window's text is a C string
        pc::sdl::key_queue queue;
        pc::sdl::queue_text((c.bytes + "x").c_str(), queue);
        std::string got;
        while (!queue.empty()) got += char(queue.pop());
        // A malformed sequence goes a byte at a time: a letter that broke it is kept.
        std::string expected;
        if (c.length > 0) {
            if (mazovia > 0) expected = std::string(1, char(mazovia));  // else it has no code
        } else {
            for (char b : c.bytes)
                if (uint8_t(b) < 0x80) expected += b;
        }
        EXPECT_EQ(got, expected + "x");
    }
}

TEST(Mazovia, LiteralsAreConvertedByTheRunTimeTable) {
    static_assert("Ł"_mz[0] == '\x9C' && "ż"_mz[0] == '\xA7' && "█"_mz[0] == '\xDB');
    const char* const letters[] = {"ą", "Ą", "ć", "Ć", "ę", "Ę", "ł", "Ł", "ń", "Ń", "ó", "Ó", "ś", "Ś", "ź",
                                   "Ź", "ż", "Ż", "█", "▄", "▀", "░", "▒", "▓", "═", "║", "╔", "╗", "╚", "╝"};
    const std::string literal = "ąĄćĆęĘłŁńŃóÓśŚźŹżŻ█▄▀░▒▓═║╔╗╚╝"_mz;
    ASSERT_EQ(literal.size(), std::size(letters));
    for (size_t i = 0; i < literal.size(); ++i) {
        SCOPED_TRACE(letters[i]);
        uint32_t cp = 0;
        ASSERT_GT(pc::utf8_decode(letters[i], std::char_traits<char>::length(letters[i]), cp), 0);
        EXPECT_EQ(uint8_t(literal[i]), pc::unicode_to_mazovia(cp));
    }
}

}  // namespace
