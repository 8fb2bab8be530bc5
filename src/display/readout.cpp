// The seven-segment readout: four digit cells and a decimal point in the window at the
// lower left of the main screen, showing value x multiplier / 51 with three decimals.
#include "display/readout.h"

#include "display/surface.h"
#include "shell/app_state.h"

#include "pc/pc.h"

#include <charconv>
#include <cstring>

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

void draw_point(int p) {
    int cx = 56 + CELL_PITCH * p;
    set_color(BLUE);
    set_fill(SOLID_FILL, LIGHTGREEN);
    fill_bar(cx - 2, 340, cx + 2, 336);
    draw_rect(cx - 2, 340, cx + 2, 336);
}

void scaled_digits(int digits[4], int* p) { readout_digits(scaled_reading(app_state.value), digits, p); }

// A refresh erases the whole window and draws every segment of four digits, far more work
// than a pass at the fast pace allows. The window's picture depends only on the four
// digits and the point, and the cells and the point never overlap, so a refresh that finds
// the window exactly as the last one left it rewrites only the cells whose digit changed,
// from the picture of that digit in that cell as the segments first drew it, and moves the
// point if it moved. Any other picture in the window (the start-up call draws over the
// unerased screen) makes the refresh draw it all again. The screen is the same either way.
constexpr int BOX_LEFT = 50, BOX_TOP = 290, BOX_RIGHT = 200, BOX_BOTTOM = 350;
constexpr int BOX_WIDTH = BOX_RIGHT - BOX_LEFT + 1, BOX_HEIGHT = BOX_BOTTOM - BOX_TOP + 1;
constexpr int READOUT_X = 60, READOUT_Y = 340;
constexpr int CELL_WIDTH = 27, CELL_HEIGHT = 42;  // x .. x + 26, y - 43 .. y - 2
constexpr int CELL_TOP = READOUT_Y - 43;

uint8_t window_copy[BOX_HEIGHT][BOX_WIDTH];  // the window as the last refresh left it
bool window_known = false;
int shown_digits[4];
int shown_point;
uint8_t cell_picture[4][10][CELL_HEIGHT][CELL_WIDTH];
bool cell_picture_known[4][10];

uint8_t* screen_at(int x, int y) { return pc_framebuffer() + y * PC_SCREEN_WIDTH + x; }

bool window_unchanged() {
    for (int r = 0; r < BOX_HEIGHT; ++r)
        if (std::memcmp(screen_at(BOX_LEFT, BOX_TOP + r), window_copy[r], BOX_WIDTH) != 0) return false;
    return true;
}

void keep_window_rows(int left, int top, int width, int height) {
    for (int r = top; r < top + height; ++r)
        std::memcpy(&window_copy[r - BOX_TOP][left - BOX_LEFT], screen_at(left, r), width);
}

int cell_left(int k) { return READOUT_X + CELL_PITCH * k; }

void keep_cell_picture(int k, int digit) {
    for (int r = 0; r < CELL_HEIGHT; ++r)
        std::memcpy(cell_picture[k][digit][r], screen_at(cell_left(k), CELL_TOP + r), CELL_WIDTH);
    cell_picture_known[k][digit] = true;
}

void redraw_window(const int digits[4]) {
    set_fill(SOLID_FILL, DARKGRAY);
    fill_bar(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM);
    lcd_show(READOUT_X, READOUT_Y);
    for (int k = 0; k < 4; ++k) keep_cell_picture(k, digits[k]);
    keep_window_rows(BOX_LEFT, BOX_TOP, BOX_WIDTH, BOX_HEIGHT);
}

void redraw_cell(int k, int digit) {
    if (!cell_picture_known[k][digit]) {
        set_fill(SOLID_FILL, DARKGRAY);
        fill_bar(cell_left(k), CELL_TOP, cell_left(k) + CELL_WIDTH - 1, CELL_TOP + CELL_HEIGHT - 1);
        set_color(BLUE);
        set_fill(SOLID_FILL, LIGHTGREEN);
        draw_digit(cell_left(k), READOUT_Y, digit);
        keep_cell_picture(k, digit);
    }
    uint8_t* screen = screen_at(cell_left(k), CELL_TOP);
    uint8_t* copy = &window_copy[CELL_TOP - BOX_TOP][cell_left(k) - BOX_LEFT];
    for (int r = 0; r < CELL_HEIGHT; ++r, screen += PC_SCREEN_WIDTH, copy += BOX_WIDTH) {
        std::memcpy(screen, cell_picture[k][digit][r], CELL_WIDTH);
        std::memcpy(copy, cell_picture[k][digit][r], CELL_WIDTH);
    }
}

void move_point(int from, int to) {
    int old_x = 56 + CELL_PITCH * from;
    set_fill(SOLID_FILL, DARKGRAY);
    fill_bar(old_x - 2, 336, old_x + 2, 340);
    keep_window_rows(old_x - 2, 336, 5, 5);
    draw_point(to);
    keep_window_rows(56 + CELL_PITCH * to - 2, 336, 5, 5);
}

}  // namespace

double scaled_reading(int value) { return value * app_state.multiplier / 51.0; }

void lcd_show(int x, int y) {
    set_color(BLUE);
    set_fill(SOLID_FILL, LIGHTGREEN);
    int digits[4];
    int p;
    scaled_digits(digits, &p);
    for (int k = 0; k < 4; ++k) draw_digit(x + CELL_PITCH * k, y, digits[k]);
    draw_point(p);
}

void lcd_refresh() {
    if (app_state.prev_value == app_state.value) return;
    set_line(SOLID_LINE, NORM_WIDTH);
    int digits[4];
    int p;
    scaled_digits(digits, &p);
    if (!window_known || !window_unchanged()) {
        redraw_window(digits);
    } else {
        for (int k = 0; k < 4; ++k)
            if (digits[k] != shown_digits[k]) redraw_cell(k, digits[k]);
        if (p != shown_point) move_point(shown_point, p);
        // The drawing state a full redraw leaves behind.
        set_color(BLUE);
        set_fill(SOLID_FILL, LIGHTGREEN);
    }
    window_known = true;
    std::memcpy(shown_digits, digits, sizeof shown_digits);
    shown_point = p;
}
