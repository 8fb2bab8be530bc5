#include "display/gauge.h"

#include "display/surface.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct needle_row {
    int reading, inner_x, inner_y, outer_x, outer_y;
};

const needle_row needle_rows[] = {
    {0, 119, 186, 73, 158},    {64, 124, 183, 99, 141},   {128, 129, 182, 129, 135}, {129, 130, 182, 130, 135},
    {192, 135, 183, 160, 141}, {254, 140, 186, 185, 157}, {255, 140, 186, 186, 158},
};

TEST(gauge, needle_table_rows) {
    test::start_headless("", false);
    build_needle_table();
    for (const needle_row& r : needle_rows) {
        EXPECT_EQ(needle_table.inner_x[r.reading], r.inner_x) << r.reading;
        EXPECT_EQ(needle_table.inner_y[r.reading], r.inner_y) << r.reading;
        EXPECT_EQ(needle_table.outer_x[r.reading], r.outer_x) << r.reading;
        EXPECT_EQ(needle_table.outer_y[r.reading], r.outer_y) << r.reading;
    }
}

// The dial face as the screen build leaves it where the needle swings.
void white_face() {
    set_fill(SOLID_FILL, WHITE);
    fill_bar(42, 98, 220, 223);
}

// Distance from (x, y) to the needle of reading v.
double needle_distance(int v, int x, int y) {
    double ax = needle_table.inner_x[v], ay = needle_table.inner_y[v];
    double bx = needle_table.outer_x[v], by = needle_table.outer_y[v];
    double dx = bx - ax, dy = by - ay;
    double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// The needle of v is there: black at its ends, its middle and one pixel either side of the
// middle across the minor axis (3 pixels wide).
void expect_needle(int v) {
    int ix = needle_table.inner_x[v], iy = needle_table.inner_y[v];
    int ox = needle_table.outer_x[v], oy = needle_table.outer_y[v];
    int mx = (ix + ox) / 2, my = (iy + oy) / 2;
    EXPECT_EQ(test::pixel(ix, iy), BLACK) << v;
    EXPECT_EQ(test::pixel(ox, oy), BLACK) << v;
    EXPECT_EQ(test::pixel(mx, my), BLACK) << v;
    bool steep = std::abs(oy - iy) >= std::abs(ox - ix);
    EXPECT_EQ(test::pixel(mx + steep, my + !steep), BLACK) << v;
    EXPECT_EQ(test::pixel(mx - steep, my - !steep), BLACK) << v;
}

// Every black pixel of the face lies on the needle of v, and the needle is there.
void expect_only_needle(int v) {
    expect_needle(v);
    for (int y = 98; y <= 223; ++y)
        for (int x = 42; x <= 220; ++x) {
            if (test::pixel(x, y) == BLACK) {
                ASSERT_LE(needle_distance(v, x, y), 2.0) << x << "," << y;
            }
        }
}

// The style left behind, seen on a horizontal line drawn afterwards.
int line_width_in_force() {
    set_color(BLUE);
    draw_line(300, 20, 320, 20);
    return (test::pixel(310, 19) == BLUE) + 1 + (test::pixel(310, 21) == BLUE);
}

TEST(gauge, show_moves_the_needle_and_leaves_three_pixel_lines) {
    test::start_headless();
    build_needle_table();
    white_face();
    app_state.prev_value = 0;
    app_state.value = 200;
    gauge_show();
    expect_only_needle(200);
    // Overlapping needles: the old one is erased before the new one is drawn.
    app_state.prev_value = 200;
    app_state.value = 201;
    gauge_show();
    expect_only_needle(201);
    app_state.prev_value = 201;
    app_state.value = 0;
    gauge_show();
    expect_only_needle(0);
    EXPECT_EQ(line_width_in_force(), 3);
}

TEST(gauge, show_without_a_change_draws_nothing) {
    test::start_headless();
    build_needle_table();
    white_face();
    set_line(SOLID_LINE, NORM_WIDTH);
    app_state.prev_value = 0;  // the first reading of 0 before any change
    app_state.value = 0;
    gauge_show();
    for (int y = 98; y <= 223; ++y)
        for (int x = 42; x <= 220; ++x) ASSERT_EQ(test::pixel(x, y), WHITE) << x << "," << y;
    EXPECT_EQ(line_width_in_force(), 1);
}

// Stale needles from readings that passed while another display was active are gone after
// the wipe; a played-back 255 has its needle too.
TEST(gauge, wipe_leaves_exactly_the_current_needle) {
    test::start_headless();
    build_needle_table();
    white_face();
    set_line(SOLID_LINE, THICK_WIDTH);
    set_color(BLACK);
    for (int v : {0, 17, 128, 129, 254, 255})
        draw_line(needle_table.inner_x[v], needle_table.inner_y[v], needle_table.outer_x[v], needle_table.outer_y[v]);
    set_line(SOLID_LINE, NORM_WIDTH);
    app_state.value = 255;
    gauge_wipe();
    expect_only_needle(255);
    EXPECT_EQ(line_width_in_force(), 3);
}

}  // namespace
