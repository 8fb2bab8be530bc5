#include "display/chart.h"

#include "display/surface.h"
#include "pc/pc.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int TOP = 91, BOTTOM = 349;

// The chart window as the screen build leaves it: light grey, a dotted yellow frame and the
// twenty dotted grid lines.
void draw_window() {
    set_color(YELLOW);
    set_fill(SOLID_FILL, LIGHTGRAY);
    fill_bar(265, 90, 595, 350);
    set_line(DOTTED_LINE, NORM_WIDTH);
    draw_rect(265, 90, 595, 350);
    for (int i = 1; i <= 10; ++i) draw_line(265 + 30 * i, 90, 265 + 30 * i, 350);
    for (int i = 1; i <= 10; ++i) draw_line(265, 90 + 26 * i, 595, 90 + 26 * i);
    set_line(SOLID_LINE, NORM_WIDTH);
}

void start_chart(int kind) {
    test::start_headless();
    draw_window();
    app_state.display_mode = DISPLAY_CHART;
    app_state.chart_kind = static_cast<int16_t>(kind);
    app_state.chart_x = 267;
    // Where show_main_bar parks the pen.
    move_to(app_state.chart_x - 1, 349 - app_state.value);
}

// A dotted line (pattern 0xCCCC from its first point) draws the 3rd and 4th of every four.
bool is_grid_dot(int x, int y) {
    bool on_vertical = x >= 295 && x <= 565 && (x - 265) % 30 == 0 && ((y - 90) & 3) >= 2;
    bool on_horizontal = y >= 116 && (y - 90) % 26 == 0 && ((x - 265) & 3) >= 2;
    return on_vertical || on_horizontal;
}

void plot(int value) {
    app_state.value = static_cast<int16_t>(value);
    show_value();
}

// The column is one colour from row 91 to 349.
bool column_is(int x, int colour) {
    for (int y = TOP; y <= BOTTOM; ++y)
        if (test::pixel(x, y) != colour) return false;
    return true;
}

struct advance_case {
    int chart_x;
    int value;
    int plotted;
    int next_x;
    int cursor;
};

// The first call, the last column before the wrap and the wrap, with the extreme readings.
const advance_case advance_cases[] = {
    {267, 0, 266, 268, 269},
    {300, 255, 299, 301, 302},
    {592, 255, 591, 593, 594},
    {593, 0, 592, 267, 268},
};

TEST(chart, plots_advances_and_draws_the_cursor) {
    for (int kind : {CHART_POINTS, CHART_LINES}) {
        for (const advance_case& c : advance_cases) {
            start_chart(kind);
            app_state.chart_x = static_cast<int16_t>(c.chart_x);
            app_state.value = static_cast<int16_t>(c.value);
            move_to(c.chart_x - 1, 349 - c.value);
            int frame_top = test::pixel(c.cursor, 90), frame_bottom = test::pixel(c.cursor, 350);
            show_value();
            SCOPED_TRACE(testing::Message() << "kind " << kind << " chart_x " << c.chart_x);
            EXPECT_EQ(test::pixel(c.plotted, 349 - c.value), BLACK);
            EXPECT_EQ(app_state.chart_x, c.next_x);
            EXPECT_TRUE(column_is(c.cursor, WHITE));
            EXPECT_EQ(test::pixel(c.cursor, 90), frame_top);  // the frame is left alone
            EXPECT_EQ(test::pixel(c.cursor, 350), frame_bottom);
            if (c.chart_x == 593) {
                EXPECT_TRUE(column_is(593, LIGHTGRAY));
                EXPECT_TRUE(column_is(594, LIGHTGRAY));
                if (kind == CHART_LINES) {
                    EXPECT_EQ(pen_x(), 267);
                    EXPECT_EQ(pen_y(), 349 - c.value);
                }
            }
        }
    }
}

TEST(chart, equal_readings_still_advance) {
    start_chart(CHART_POINTS);
    for (int i = 0; i < 5; ++i) plot(40);
    EXPECT_EQ(app_state.chart_x, 272);
    for (int x = 266; x <= 270; ++x) EXPECT_EQ(test::pixel(x, 309), BLACK) << x;
}

// After each call the band is columns chart_x - 1 .. chart_x + 1: the older two white with
// the grid's dots put back, the newest all white; the latest point stands at chart_x - 2.
TEST(chart, cursor_band_is_three_columns) {
    start_chart(CHART_POINTS);
    for (int i = 0; i < 40; ++i) plot(i * 5);
    int c = app_state.chart_x;
    ASSERT_EQ(c, 307);
    for (int x = c - 1; x <= c; ++x)
        for (int y = TOP; y <= BOTTOM; ++y)
            ASSERT_EQ(test::pixel(x, y), is_grid_dot(x, y) ? YELLOW : WHITE) << x << "," << y;
    EXPECT_TRUE(column_is(c + 1, WHITE));
    for (int y = TOP; y <= BOTTOM; ++y)  // not reached yet
        ASSERT_EQ(test::pixel(c + 2, y), is_grid_dot(c + 2, y) ? YELLOW : LIGHTGRAY) << y;
    EXPECT_EQ(test::pixel(c - 2, 349 - 39 * 5), BLACK);
}

// Over a lap and a half, every plotted column outside the band holds only background, the
// grid's dots and its point; a point on a grid dot gives way to the dot at the next call.
TEST(chart, plotted_columns_hold_only_background_grid_and_trace) {
    start_chart(CHART_POINTS);
    std::vector<int> row(600, -1);
    for (int i = 0; i < 500; ++i) {
        int v = (i * 37 + 11) % 256;
        row[app_state.chart_x - 1] = 349 - v;
        plot(v);
    }
    int c = app_state.chart_x;
    int latest = c - 2;
    for (int x = 266; x <= 592; ++x) {
        if (x >= c - 1 && x <= c + 1) continue;
        for (int y = TOP; y <= BOTTOM; ++y) {
            int expected = LIGHTGRAY;
            if (y == row[x]) expected = BLACK;
            if (is_grid_dot(x, y) && !(x == latest && y == row[x])) expected = YELLOW;
            ASSERT_EQ(test::pixel(x, y), expected) << x << "," << y;
        }
    }
}

TEST(chart, line_segments_join_the_readings) {
    start_chart(CHART_LINES);
    app_state.value = 10;
    move_to(266, 339);  // parked by the main bar at the current reading
    plot(60);  // vertical in column 266 from row 339 to row 289
    for (int y = 289; y <= 339; ++y) EXPECT_EQ(test::pixel(266, y), BLACK) << y;
    EXPECT_EQ(test::pixel(266, 288), LIGHTGRAY);
    plot(100);  // from (266, 289) to (267, 249)
    EXPECT_EQ(test::pixel(267, 249), BLACK);
    EXPECT_EQ(pen_x(), 267);
    EXPECT_EQ(pen_y(), 249);
    for (int y = 250; y < 289; ++y) EXPECT_TRUE(test::pixel(266, y) == BLACK || test::pixel(267, y) == BLACK) << y;
}

// After the wrap the first segment runs from (267, the last row before the wrap) back to
// (266, the new row); the old trace in column 266 was wiped first.
TEST(chart, line_wraps_from_the_pen_it_parked) {
    start_chart(CHART_LINES);
    app_state.chart_x = 593;
    app_state.value = 200;
    move_to(592, 149);
    plot(200);
    ASSERT_EQ(app_state.chart_x, 267);
    plot(20);
    EXPECT_EQ(test::pixel(267, 149), BLACK);
    EXPECT_EQ(test::pixel(266, 329), BLACK);
    EXPECT_EQ(pen_x(), 266);
    EXPECT_EQ(pen_y(), 329);
    EXPECT_EQ(app_state.chart_x, 268);
}

// A chart kind outside 1 and 2, or a display outside 0..2, draws nothing at all.
TEST(chart, other_chart_kinds_draw_nothing) {
    for (int kind : {0, 3, -1, 100}) {
        start_chart(kind);
        if (kind == 100) {
            app_state.chart_kind = CHART_POINTS;
            app_state.display_mode = 3;
        }
        app_state.chart_x = 400;
        std::vector<uint8_t> before(pc_framebuffer(), pc_framebuffer() + 640 * 480);
        plot(77);
        EXPECT_EQ(app_state.chart_x, 400) << kind;
        EXPECT_EQ(std::memcmp(before.data(), pc_framebuffer(), before.size()), 0) << kind;
    }
}

TEST(chart, grid_redraw_matches_the_screen_build) {
    start_chart(CHART_POINTS);
    std::vector<uint8_t> before(pc_framebuffer(), pc_framebuffer() + 640 * 480);
    set_color(RED);
    draw_chart_grid();
    EXPECT_EQ(std::memcmp(before.data(), pc_framebuffer(), before.size()), 0);
}

// A fresh start forgets which grid dots the last run's chart had taken away: on a new
// screen whose grid is gone (it must be repainted as a whole, as after the screen build),
// the first pass repaints every grid line, not only those near the last run's columns.
TEST(chart, a_fresh_start_repaints_the_whole_grid) {
    start_chart(CHART_POINTS);
    for (int i = 0; i < 40; ++i) plot(100);  // the chart now knows of a few columns only
    start_chart(CHART_POINTS);
    set_fill(SOLID_FILL, LIGHTGRAY);
    fill_bar(266, 91, 594, 349);  // the grid wiped
    plot(100);
    for (int x : {295, 415, 565}) EXPECT_EQ(test::pixel(x, 92), YELLOW) << "vertical line at " << x;
    EXPECT_EQ(test::pixel(592, 116), YELLOW) << "horizontal line at its right end";
}

// The plain sequence of one pass, kept as the reference for the chart's grid repair: wipe
// the column, redraw all twenty grid lines, plot, advance, draw the cursor.
void reference_pass(int kind, int16_t& chart_x) {
    int row = 349 - app_state.value;
    set_line(SOLID_LINE, NORM_WIDTH);
    set_color(LIGHTGRAY);
    draw_line(chart_x - 1, 91, chart_x - 1, 349);
    set_color(YELLOW);
    set_line(DOTTED_LINE, NORM_WIDTH);
    for (int i = 1; i <= 10; ++i) draw_line(265 + 30 * i, 90, 265 + 30 * i, 350);
    for (int i = 1; i <= 10; ++i) draw_line(265, 90 + 26 * i, 595, 90 + 26 * i);
    if (kind == CHART_POINTS) {
        put_pixel(chart_x - 1, row, BLACK);
        set_line(SOLID_LINE, NORM_WIDTH);
    } else {
        set_line(SOLID_LINE, NORM_WIDTH);
        set_color(BLACK);
        line_to(chart_x - 1, row);
    }
    if (chart_x == 593) {
        set_color(LIGHTGRAY);
        draw_line(593, 91, 593, 349);
        draw_line(594, 91, 594, 349);
        chart_x = 267;
        if (kind == CHART_LINES) move_to(267, row);
    } else {
        ++chart_x;
    }
    set_color(WHITE);
    draw_line(chart_x + 1, 91, chart_x + 1, 349);
}

// The part of the screen a pass can touch, swapped between the framebuffer and a copy so
// that the chart and the reference each run on their own screen.
constexpr int AREA_L = 255, AREA_R = 605, AREA_T = 80, AREA_B = 360;
void swap_area(std::vector<uint8_t>& other) {
    uint8_t* fb = pc_framebuffer();
    const int w = AREA_R - AREA_L + 1;
    uint8_t row[AREA_R - AREA_L + 1];
    for (int y = AREA_T; y <= AREA_B; ++y) {
        uint8_t* screen = fb + y * 640 + AREA_L;
        uint8_t* kept = &other[(y - AREA_T) * w];
        std::memcpy(row, screen, w);
        std::memcpy(screen, kept, w);
        std::memcpy(kept, row, w);
    }
}

// Thousands of passes over several laps, both kinds, with the switches and pen parking that
// the menus bring, readings at both ends and runs of equal readings: the chart's screen and
// the reference's agree pixel for pixel after every pass.
TEST(chart, grid_repair_matches_the_plain_sequence) {
    start_chart(CHART_POINTS);
    const int w = AREA_R - AREA_L + 1;
    std::vector<uint8_t> reference(w * (AREA_B - AREA_T + 1));
    for (int y = AREA_T; y <= AREA_B; ++y)  // the reference's screen starts as a copy
        std::memcpy(&reference[(y - AREA_T) * w], pc_framebuffer() + y * 640 + AREA_L, w);

    int16_t ref_x = app_state.chart_x;
    int ref_pen_x = pen_x(), ref_pen_y = pen_y();
    uint32_t seed = 12345;
    for (int pass = 0; pass < 4000; ++pass) {
        seed = seed * 1103515245 + 12345;
        int phase = pass / 250 % 4;
        int v = phase == 0   ? (seed >> 16) % 256
                : phase == 1 ? (pass % 7 == 0 ? 255 : 0)
                : phase == 2 ? 128
                             : (pass * 3) % 256;
        int kind = pass / 500 % 2 ? CHART_LINES : CHART_POINTS;
        app_state.value = static_cast<int16_t>(v);
        app_state.chart_kind = static_cast<int16_t>(kind);
        bool park = pass % 97 == 0;  // a menu has run: the main bar parks the pen

        if (park) move_to(app_state.chart_x - 1, 349 - v);
        show_value();
        int x_after = app_state.chart_x, pen_after_x = pen_x(), pen_after_y = pen_y();

        swap_area(reference);
        move_to(ref_pen_x, ref_pen_y);
        if (park) move_to(ref_x - 1, 349 - v);
        reference_pass(kind, ref_x);
        ref_pen_x = pen_x();
        ref_pen_y = pen_y();
        ASSERT_EQ(ref_x, x_after) << pass;
        ASSERT_EQ(ref_pen_x, pen_after_x) << pass;
        ASSERT_EQ(ref_pen_y, pen_after_y) << pass;
        // The framebuffer now holds the reference's screen, the copy the chart's.
        const uint8_t* fb = pc_framebuffer();
        for (int y = AREA_T; y <= AREA_B; ++y) {
            const uint8_t* ref_row = fb + y * 640 + AREA_L;
            const uint8_t* chart_row = &reference[(y - AREA_T) * w];
            if (std::memcmp(ref_row, chart_row, w) == 0) continue;
            int x = 0;
            while (ref_row[x] == chart_row[x]) ++x;
            FAIL() << "pass " << pass << ": at " << AREA_L + x << "," << y << " the chart has " << int(chart_row[x])
                   << ", the plain sequence " << int(ref_row[x]);
        }
        swap_area(reference);
        move_to(pen_after_x, pen_after_y);
    }
}

}  // namespace
