#include "display/readout.h"

#include "display/surface.h"
#include "pc/pc.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

namespace {

constexpr int CELL_X[4] = {60, 95, 130, 165};
constexpr int WIN_L = 50, WIN_R = 200, WIN_T = 290, WIN_B = 350, WIN_W = WIN_R - WIN_L + 1;
using point_list = std::vector<point>;
constexpr int CELL_Y = 340;

// A point well inside each segment, relative to the cell's reference point, in the order
// a b c d e f g.
constexpr int SEGMENT_PROBE[7][2] = {{13, -41}, {23, -31}, {23, -14}, {13, -4}, {2, -14}, {2, -31}, {12, -22}};
// Segments a..g lit for each digit, as bits 0..6.
constexpr int DIGIT_MASK[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Reads the four cells and the point back from the screen: "4.980". A cell whose lit
// segments form no digit reads '?', a gap with no point or more than one point gives '!'.
std::string read_readout() {
    std::string text;
    int points = 0;
    for (int k = 0; k < 4; ++k) {
        int mask = 0;
        for (int s = 0; s < 7; ++s)
            if (test::pixel(CELL_X[k] + SEGMENT_PROBE[s][0], CELL_Y + SEGMENT_PROBE[s][1]) == LIGHTGREEN)
                mask |= 1 << s;
        char digit = '?';
        for (int d = 0; d < 10; ++d)
            if (DIGIT_MASK[d] == mask) digit = static_cast<char>('0' + d);
        text += digit;
        if (k < 3 && test::pixel(56 + 35 * (k + 1), 338) == LIGHTGREEN) {
            text += '.';
            ++points;
        }
    }
    if (points != 1) text += '!';
    return text;
}

void show(int value, double multiplier) {
    app_state.value = static_cast<int16_t>(value);
    app_state.prev_value = static_cast<int16_t>(value + 1);
    app_state.multiplier = multiplier;
    lcd_refresh();
}

struct readout_case {
    int value;
    double multiplier;
    const char* shown;
};

// clang-format off
const readout_case readout_cases[] = {
    {0, 1.0, "0.000"},   {0, 39.9, "0.000"},  {254, 1.0, "4.980"}, {254, 39.9, "198.7"},
    {128, 10.0, "25.09"},  // 25.098: the fourth digit is cut, not rounded
    {2, 0.1, "0.004"},     // 0.0039 rounds to three decimals first
    {51, 10.0, "10.00"},   {255, 39.9, "199.5"}, {255, 0.1, "0.500"}, {1, 0.1, "0.002"},
    {86, 7.3, "12.31"},    // 12.3098 is first rounded to 12.310, then cut
    {207, 24.1, "97.81"},  // 97.818
};
// clang-format on

TEST(readout, shows_the_scaled_reading_cut_to_four_digits) {
    test::start_headless();
    for (const readout_case& c : readout_cases) {
        show(c.value, c.multiplier);
        EXPECT_EQ(read_readout(), c.shown) << c.value << " x " << c.multiplier;
    }
}

TEST(readout, decimal_comma_locale_changes_nothing) {
    test::scoped_locale polish("pl_PL.UTF-8");
    if (!polish.valid()) GTEST_SKIP() << "locale pl_PL.UTF-8 is not installed";
    test::start_headless();
    show(254, 1.0);
    EXPECT_EQ(read_readout(), "4.980");
    show(128, 10.0);
    EXPECT_EQ(read_readout(), "25.09");
}

// Lit segments are light green inside a blue outline; unlit ones and the other point gaps
// show the window's dark grey.
TEST(readout, lit_and_unlit_segments_and_the_point) {
    test::start_headless();
    show(51, 10.0);  // 10.00: cell 0 is a 1 (b and c only), point after cell 1
    EXPECT_EQ(test::pixel(60 + 13, 340 - 41), DARKGRAY);  // a of the 1
    EXPECT_EQ(test::pixel(60 + 2, 340 - 14), DARKGRAY);  // e of the 1
    EXPECT_EQ(test::pixel(60 + 23, 340 - 31), LIGHTGREEN);
    EXPECT_EQ(test::pixel(95 + 12, 340 - 22), DARKGRAY);  // g of the 0
    EXPECT_EQ(test::pixel(95 + 13, 340 - 43), BLUE);  // top edge of a
    EXPECT_EQ(test::pixel(95 + 13, 340 - 39), BLUE);  // lower edge of a
    EXPECT_EQ(test::pixel(95 + 26, 340 - 30), BLUE);  // outer edge of b
    // The point: a 5x5 square at (126, 338), outlined blue and filled light green.
    EXPECT_EQ(test::pixel(126, 338), LIGHTGREEN);
    for (int x = 124; x <= 128; ++x) {
        EXPECT_EQ(test::pixel(x, 336), BLUE);
        EXPECT_EQ(test::pixel(x, 340), BLUE);
    }
    EXPECT_EQ(test::pixel(123, 338), DARKGRAY);
    EXPECT_EQ(test::pixel(91, 338), DARKGRAY);
    EXPECT_EQ(test::pixel(161, 338), DARKGRAY);
    // The erased window reaches its corners.
    EXPECT_EQ(test::pixel(50, 290), DARKGRAY);
    EXPECT_EQ(test::pixel(200, 350), DARKGRAY);
}

TEST(readout, refresh_redraws_only_on_a_change) {
    test::start_headless();
    set_fill(SOLID_FILL, CYAN);
    fill_bar(50, 290, 200, 350);
    app_state.value = 100;
    app_state.prev_value = 100;
    app_state.multiplier = 1.0;
    lcd_refresh();
    for (int y = 290; y <= 350; y += 4)
        for (int x = 50; x <= 200; x += 3) ASSERT_EQ(test::pixel(x, y), CYAN) << x << "," << y;

    app_state.prev_value = 99;
    lcd_refresh();
    EXPECT_EQ(read_readout(), "1.961");
    EXPECT_EQ(test::pixel(50, 290), DARKGRAY);
    EXPECT_EQ(test::pixel(60 + 12, 340 - 22), DARKGRAY);  // g of the 1 is unlit
}

// The start-up call draws the lit segments over whatever is there and erases nothing.
TEST(readout, show_draws_over_the_screen_without_erasing) {
    test::start_headless();
    set_fill(SOLID_FILL, MAGENTA);
    fill_bar(50, 290, 200, 350);
    app_state.value = 254;
    app_state.multiplier = 1.0;
    lcd_show(60, 340);
    EXPECT_EQ(read_readout(), "4.980");
    EXPECT_EQ(test::pixel(60 + 13, 340 - 41), MAGENTA);  // a of the 4 stays unlit
    EXPECT_EQ(test::pixel(52, 292), MAGENTA);
}

// The gauge leaves a 3-pixel style behind; the readout's outlines must still be 1 pixel.
TEST(readout, refresh_draws_outlines_one_pixel_wide) {
    test::start_headless();
    set_line(SOLID_LINE, THICK_WIDTH);
    show(254, 1.0);  // 4.980: cell 1 is a 9 with segment a
    EXPECT_EQ(test::pixel(95 + 13, 340 - 43), BLUE);
    EXPECT_EQ(test::pixel(95 + 13, 340 - 44), DARKGRAY);
    EXPECT_EQ(test::pixel(95 + 13, 340 - 42), LIGHTGREEN);
    EXPECT_EQ(test::pixel(95 + 27, 340 - 30), DARKGRAY);  // beside the outer edge of b
}

// The readout's window drawn from the digit cell's polygons and the lit-segment table as
// written here, each digit's segments in the table's order: where segment g overlaps the
// ends of e and c, the segment drawn later decides whether a pixel is outline or fill.
struct model_segment {
    int count;
    int points[7][2];
};
// clang-format off
const model_segment MODEL_SEGMENTS[7] = {
    {5, {{2, -43}, {24, -43}, {20, -39}, {6, -39}, {2, -43}}},                       // a
    {5, {{21, -24}, {26, -24}, {26, -42}, {21, -38}, {21, -24}}},                    // b
    {5, {{26, -3}, {21, -7}, {21, -22}, {26, -22}, {26, -3}}},                       // c
    {5, {{2, -2}, {24, -2}, {20, -6}, {6, -6}, {2, -2}}},                            // d
    {5, {{0, -3}, {5, -7}, {5, -22}, {0, -22}, {0, -3}}},                            // e
    {5, {{5, -24}, {0, -24}, {0, -42}, {5, -38}, {5, -24}}},                         // f
    {7, {{3, -22}, {5, -20}, {20, -20}, {22, -22}, {20, -24}, {5, -24}, {3, -22}}},  // g
};
// clang-format on
const char* const MODEL_LIT[10] = {"abcdef", "bc",     "abged", "abcdg",   "fgbc",
                                   "afgcd",  "afedcg", "abc",   "abcdefg", "abcdfg"};

void draw_model_window(int value, double multiplier) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value * multiplier / 51.0);
    int digits[4], count = 0, point = 0;
    for (const char* c = text; *c && count < 4; ++c) {
        if (*c == '.') point = count;
        else digits[count++] = *c - '0';
    }
    set_line(SOLID_LINE, NORM_WIDTH);
    set_fill(SOLID_FILL, DARKGRAY);
    fill_bar(50, 290, 200, 350);
    set_color(BLUE);
    set_fill(SOLID_FILL, LIGHTGREEN);
    for (int k = 0; k < 4; ++k) {
        for (const char* s = MODEL_LIT[digits[k]]; *s; ++s) {
            const model_segment& m = MODEL_SEGMENTS[*s - 'a'];
            point_list placed;
            for (int i = 0; i < m.count; ++i) placed.push_back({60 + 35 * k + m.points[i][0], 340 + m.points[i][1]});
            fill_polygon(placed.data(), m.count);
        }
    }
    const int cx = 56 + 35 * point;
    fill_bar(cx - 2, 340, cx + 2, 336);
    draw_rect(cx - 2, 340, cx + 2, 336);
}

// Every reading 0..255 at multipliers across the range, one after another as the main
// loop shows them: after each refresh the whole window is the model's, pixel for pixel.
TEST(readout, segments_are_drawn_in_the_order_of_the_lit_segment_table) {
    test::scoped_locale c_numbers("C");
    test::start_headless();
    const double multipliers[] = {0.1, 0.4, 1.0, 2.5, 3.3, 7.3, 10.0, 24.1, 39.0, 39.9};
    constexpr int W = WIN_R - WIN_L + 1, H = WIN_B - WIN_T + 1;
    uint8_t shown[H][W], model[H][W];
    int compared = 0, readings_differing = 0, pixels_differing = 0;
    std::string first;
    for (double m : multipliers) {
        for (int v = 0; v <= 255; ++v) {
            app_state.prev_value = app_state.value == v ? int16_t(v - 1) : app_state.value;
            app_state.value = int16_t(v);
            app_state.multiplier = m;
            lcd_refresh();
            save_image(WIN_L, WIN_T, WIN_R, WIN_B, &shown[0][0], W);
            draw_model_window(v, m);
            save_image(WIN_L, WIN_T, WIN_R, WIN_B, &model[0][0], W);
            put_image(WIN_L, WIN_T, WIN_R, WIN_B, &shown[0][0], W);  // the readout's own picture back
            ++compared;
            int differing = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    if (shown[y][x] == model[y][x]) continue;
                    if (first.empty())
                        first = "reading " + std::to_string(v) + " x " + std::to_string(m) + " at (" +
                                std::to_string(WIN_L + x) + ", " + std::to_string(WIN_T + y) +
                                "): " + std::to_string(shown[y][x]) + " where the table's order gives " +
                                std::to_string(model[y][x]);
                    ++differing;
                }
            pixels_differing += differing;
            readings_differing += differing > 0;
        }
    }
    std::printf("readout: %d readings x multipliers compared (256 x %zu), %d differ, %d pixels differing\n", compared,
                std::size(multipliers), readings_differing, pixels_differing);
    EXPECT_EQ(compared, 256 * int(std::size(multipliers)));
    EXPECT_EQ(pixels_differing, 0) << readings_differing << " readings differ; the first: " << first;
}

// The window, swapped between the framebuffer and a copy so that lcd_refresh and the plain
// sequence (erase the window, lcd_show) each run on their own screen.
void swap_window(std::vector<uint8_t>& other) {
    uint8_t row[WIN_W];
    for (int y = WIN_T; y <= WIN_B; ++y) {
        uint8_t* screen = pc_framebuffer() + y * 640 + WIN_L;
        uint8_t* kept = &other[(y - WIN_T) * WIN_W];
        std::memcpy(row, screen, WIN_W);
        std::memcpy(screen, kept, WIN_W);
        std::memcpy(kept, row, WIN_W);
    }
}

// Readings changing by small and large steps, repeats, every multiplier's end, the point
// moving, and strangers drawing into the window: after every pass the window is exactly
// what erasing it and drawing every cell gives.
TEST(readout, refresh_matches_the_plain_sequence) {
    test::start_headless();
    std::vector<uint8_t> reference(WIN_W * (WIN_B - WIN_T + 1), 0);
    const double multipliers[] = {1.0, 39.9, 0.1, 10.0, 7.3};
    uint32_t seed = 99;
    for (int pass = 0; pass < 3000; ++pass) {
        seed = seed * 1103515245 + 12345;
        int step = pass % 3 == 0 ? 2 : int(seed >> 16) % 256;
        app_state.prev_value = app_state.value;
        app_state.value = static_cast<int16_t>(pass % 11 == 0 ? app_state.value : (app_state.value + step) % 256);
        app_state.multiplier = multipliers[pass / 400 % 5];
        if (pass % 250 == 0) {  // something else has drawn in the window
            set_fill(SOLID_FILL, RED);
            fill_bar(70 + pass % 100, 300, 90 + pass % 100, 310);
            swap_window(reference);
            fill_bar(70 + pass % 100, 300, 90 + pass % 100, 310);
            swap_window(reference);
        }
        if (pass % 600 == 0) set_line(SOLID_LINE, THICK_WIDTH);  // as the gauge leaves it

        lcd_refresh();
        swap_window(reference);
        if (app_state.prev_value != app_state.value) {
            set_line(SOLID_LINE, NORM_WIDTH);
            set_fill(SOLID_FILL, DARKGRAY);
            fill_bar(50, 290, 200, 350);
            lcd_show(60, 340);
        }
        // The framebuffer holds the plain sequence's window now, the copy lcd_refresh's.
        for (int y = WIN_T; y <= WIN_B; ++y) {
            const uint8_t* plain = pc_framebuffer() + y * 640 + WIN_L;
            const uint8_t* fast = &reference[(y - WIN_T) * WIN_W];
            if (std::memcmp(plain, fast, WIN_W) == 0) continue;
            int x = 0;
            while (plain[x] == fast[x]) ++x;
            FAIL() << "pass " << pass << " value " << app_state.value << ": at " << WIN_L + x << "," << y
                   << " lcd_refresh has " << int(fast[x]) << ", the plain sequence " << int(plain[x]);
        }
        swap_window(reference);
    }
}

}  // namespace
