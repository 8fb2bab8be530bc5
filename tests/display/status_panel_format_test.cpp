#include "display/status_panel.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

std::string formatted(double v, int digits) {
    char out[16];
    std::memset(out, 'X', sizeof out);
    format_significant(v, digits, out);
    EXPECT_NE(std::memchr(out, 0, sizeof out), nullptr) << "no terminating zero";
    return std::string(out);
}

struct format_case {
    double value;
    int digits;
    const char* text;
};

// The multiplier at three significant digits and the scale values at four, including the
// scale ends that the multiplier's range gives, rounding that carries into a new digit, and
// magnitudes outside the program's range that must still come out without an exponent.
// clang-format off
const format_case format_cases[] = {
    {1.0, 3, "1"},          {39.9, 3, "39.9"},     {0.1, 3, "0.1"},       {10.0, 3, "10"},
    {5.0, 4, "5"},          {99.75, 4, "99.75"},   {179.549, 4, "179.5"}, {199.5, 4, "199.5"},
    {0.05, 4, "0.05"},      {0.25, 4, "0.25"},     {0.5, 4, "0.5"},       {2.5, 4, "2.5"},
    {9.9996, 4, "10"},      {0.99951, 3, "1"},     {39.94, 3, "39.9"},    {39.96, 3, "40"},
    {0.0, 4, "0"},          {123456.0, 3, "123000"}, {0.000123456, 3, "0.000123"},
    {-2.5, 4, "-2.5"},      {1.25, 2, "1.2"},      {1.35, 2, "1.4"},
};
// clang-format on

TEST(status_panel_format, general_form_without_exponent) {
    for (const format_case& c : format_cases)
        EXPECT_EQ(formatted(c.value, c.digits), c.text) << c.value << " at " << c.digits << " digits";
}

// Every multiplier and scale value the station can show, against printf's "%.*g" in the C
// locale (none of them needs an exponent there), and none longer than five characters.
TEST(status_panel_format, whole_domain_matches_general_form) {
    test::scoped_locale c_numbers("C", LC_NUMERIC);
    auto general = [](double v, int digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        return std::string(text);
    };
    for (int m = 1; m <= 399; ++m) {
        double multiplier = m / 10.0;
        EXPECT_EQ(formatted(multiplier, 3), general(multiplier, 3));
        EXPECT_LE(formatted(multiplier, 3).size(), 5u) << multiplier;
        double counts[12] = {127.5, 255};
        for (int i = 0; i <= 9; ++i) counts[2 + i] = 255 - 25.5 * i;
        for (double c : counts) {
            double v = c * multiplier / 51;
            EXPECT_EQ(formatted(v, 4), general(v, 4)) << multiplier << " " << c;
            EXPECT_LE(formatted(v, 4).size(), 5u) << multiplier << " " << c;
        }
    }
}

TEST(status_panel_format, huge_values_stay_inside_the_buffer) {
    EXPECT_EQ(formatted(1e300, 4), "1e+300");
    EXPECT_EQ(formatted(std::numeric_limits<double>::infinity(), 4), "inf");
    EXPECT_LE(formatted(-1.23456789e-200, 9).size(), 15u);
}

TEST(status_panel_format, decimal_comma_locale_changes_nothing) {
    test::scoped_locale polish("pl_PL.UTF-8", LC_NUMERIC);
    if (!polish.valid()) GTEST_SKIP() << "locale pl_PL.UTF-8 is not installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << "the locale should write a decimal comma";
    EXPECT_EQ(formatted(39.9, 3), "39.9");
    EXPECT_EQ(formatted(99.75, 4), "99.75");
    EXPECT_EQ(formatted(0.05, 4), "0.05");
}

}  // namespace
