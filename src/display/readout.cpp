// The seven-segment readout: four digit cells and a decimal point in the window at the
// lower left of the main screen, showing value x multiplier / 51 with three decimals.
#include "display/readout.h"

#include "display/surface.h"
#include "shell/app_state.h"

#include <charconv>

namespace {

constexpr int CELL_PITCH = 35;
constexpr int MAX_SEGMENT_POINTS = 7;

// Segment outlines relative to a cell's lower-left reference point; closed lists.
struct segment_shape {
    int count;
    point points[MAX_SEGMENT_POINTS];
};

enum segment_bit { SEG_A = 1, SEG_B = 2, SEG_C = 4, SEG_D = 8, SEG_E = 16, SEG_F = 32, SEG_G = 64 };

const segment_shape segment_shapes[7] = {
    {5, {{2, -43}, {24, -43}, {20, -39}, {6, -39}, {2, -43}}},                       // a, top
    {5, {{21, -24}, {26, -24}, {26, -42}, {21, -38}, {21, -24}}},                    // b, upper right
    {5, {{26, -3}, {21, -7}, {21, -22}, {26, -22}, {26, -3}}},                       // c, lower right
    {5, {{2, -2}, {24, -2}, {20, -6}, {6, -6}, {2, -2}}},                            // d, bottom
    {5, {{0, -3}, {5, -7}, {5, -22}, {0, -22}, {0, -3}}},                            // e, lower left
    {5, {{5, -24}, {0, -24}, {0, -42}, {5, -38}, {5, -24}}},                         // f, upper left
    {7, {{3, -22}, {5, -20}, {20, -20}, {22, -22}, {20, -24}, {5, -24}, {3, -22}}},  // g, middle
};

const int digit_segments[10] = {
    SEG_A | SEG_B | SEG_C | SEG_D | SEG_E | SEG_F,          // 0
    SEG_B | SEG_C,                                          // 1
    SEG_A | SEG_B | SEG_G | SEG_E | SEG_D,                  // 2
    SEG_A | SEG_B | SEG_C | SEG_D | SEG_G,                  // 3
    SEG_F | SEG_G | SEG_B | SEG_C,                          // 4
    SEG_A | SEG_F | SEG_G | SEG_C | SEG_D,                  // 5
    SEG_A | SEG_F | SEG_E | SEG_D | SEG_C | SEG_G,          // 6
    SEG_A | SEG_B | SEG_C,                                  // 7
    SEG_A | SEG_B | SEG_C | SEG_D | SEG_E | SEG_F | SEG_G,  // 8
    SEG_A | SEG_B | SEG_C | SEG_D | SEG_F | SEG_G,          // 9
};

void draw_digit(int x, int y, int digit) {
    int lit = digit_segments[digit];
    for (int s = 0; s < 7; ++s) {
        if (!(lit & (1 << s))) continue;
        const segment_shape& shape = segment_shapes[s];
        point placed[MAX_SEGMENT_POINTS];
        for (int i = 0; i < shape.count; ++i) placed[i] = {x + shape.points[i].x, y + shape.points[i].y};
        fill_polygon(placed, shape.count);
    }
}

// The four digits the readout shows for a scaled reading, and how many of them stand
// before the point: "%.3f" cut to four digits, without rounding. to_chars writes the C
// locale's form whatever locale is in force. The readings and multipliers the station can
// hold keep q below 200; anything outside 0..999.999 is held at its nearest end, so the
// text always has its four digits and the point falls between two cells.
void readout_digits(double q, int digits[4], int* point_position) {
    if (!(q >= 0.0)) q = 0.0;
    if (q > 999.999) q = 999.999;
    char text[32];
    auto r = std::to_chars(text, text + sizeof text, q, std::chars_format::fixed, 3);
    int count = 0;
    *point_position = 0;
    for (const char* p = text; p < r.ptr; ++p) {
        if (*p == '.')
            *point_position = count;
        else if (count < 4)
            digits[count++] = *p - '0';
    }
}

}  // namespace

void lcd_show(int x, int y) {
    set_color(BLUE);
    set_fill(SOLID_FILL, LIGHTGREEN);
    double q = app_state.value * app_state.multiplier / 51.0;
    int digits[4];
    int p;
    readout_digits(q, digits, &p);
    for (int k = 0; k < 4; ++k) draw_digit(x + CELL_PITCH * k, y, digits[k]);

    int cx = 56 + CELL_PITCH * p;
    set_color(BLUE);
    set_fill(SOLID_FILL, LIGHTGREEN);
    fill_bar(cx - 2, 340, cx + 2, 336);
    draw_rect(cx - 2, 340, cx + 2, 336);
}

void lcd_refresh() {
    if (app_state.prev_value == app_state.value) return;
    set_line(SOLID_LINE, NORM_WIDTH);
    set_fill(SOLID_FILL, DARKGRAY);
    fill_bar(50, 290, 200, 350);
    lcd_show(60, 340);
}
