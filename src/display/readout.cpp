// The seven-segment readout: four digit cells and a decimal point in the window at the
// lower left of the main screen, showing value x multiplier / 51 with three decimals.
#include "display/readout.h"

#include "display/screen_places.h"
#include "display/surface.h"
#include "shell/app_state.h"

#include <charconv>
#include <cstring>

namespace {

constexpr int MAX_SEGMENT_POINTS = 7;
// The decimal point: a 5x5 square centred on (point_x(p), POINT_Y) in the gap after cell p.
constexpr int POINT_Y = 338;
int point_x(int p) { return READOUT_X - 4 + READOUT_CELL_PITCH * p; }

// Segment outlines relative to a cell's lower-left reference point; closed lists.
struct segment_shape {
    int count;
    point points[MAX_SEGMENT_POINTS];
};

// clang-format off
const segment_shape segment_shapes[7] = {
    {5, {{2, -43}, {24, -43}, {20, -39}, {6, -39}, {2, -43}}},                       // a, top
    {5, {{21, -24}, {26, -24}, {26, -42}, {21, -38}, {21, -24}}},                    // b, upper right
    {5, {{26, -3}, {21, -7}, {21, -22}, {26, -22}, {26, -3}}},                       // c, lower right
    {5, {{2, -2}, {24, -2}, {20, -6}, {6, -6}, {2, -2}}},                            // d, bottom
    {5, {{0, -3}, {5, -7}, {5, -22}, {0, -22}, {0, -3}}},                            // e, lower left
    {5, {{5, -24}, {0, -24}, {0, -42}, {5, -38}, {5, -24}}},                         // f, upper left
    {7, {{3, -22}, {5, -20}, {20, -20}, {22, -22}, {20, -24}, {5, -24}, {3, -22}}},  // g, middle
};
// clang-format on

// The lit segments of each digit in the order they are drawn. Segment g overlaps the
// ends of e and c, so the order decides which outline or fill shows there.
// clang-format off
const char* const digit_segments[10] = {
    "abcdef",   // 0
    "bc",       // 1
    "abged",    // 2
    "abcdg",    // 3
    "fgbc",     // 4
    "afgcd",    // 5
    "afedcg",   // 6
    "abc",      // 7
    "abcdefg",  // 8
    "abcdfg",   // 9
};
// clang-format on

void draw_digit(int x, int y, int digit) {
    for (const char* s = digit_segments[digit]; *s; ++s) {
        const segment_shape& shape = segment_shapes[*s - 'a'];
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
        if (*p == '.') *point_position = count;
        else if (count < 4) digits[count++] = *p - '0';
    }
}

void draw_point(int p) {
    int cx = point_x(p);
    set_color(BLUE);
    set_fill(SOLID_FILL, LIGHTGREEN);
    fill_bar(cx - 2, POINT_Y + 2, cx + 2, POINT_Y - 2);
    draw_rect(cx - 2, POINT_Y + 2, cx + 2, POINT_Y - 2);
}

void scaled_digits(int digits[4], int* p) { readout_digits(scaled_reading(app_state.value), digits, p); }

// A refresh erases the whole window and draws every segment of four digits, far more work
// than a pass at the fast pace allows. The window's picture depends only on the four
// digits and the point, and the cells and the point never overlap, so a refresh that finds
// the window exactly as the last one left it rewrites only the cells whose digit changed,
// from the picture of that digit in that cell as the segments first drew it, and moves the
// point if it moved. Any other picture in the window (the start-up call draws over the
// unerased screen) makes the refresh draw it all again. The screen is the same either way.
constexpr screen_box BOX = READOUT_WINDOW;
constexpr int CELL_WIDTH = 27, CELL_HEIGHT = 42;  // x .. x + 26, y - 43 .. y - 2
constexpr int CELL_TOP = READOUT_Y - 43;

uint8_t window_copy[BOX.height()][BOX.width()];  // the window as the last refresh left it
bool window_known = false;
int shown_digits[4];
int shown_point;
uint8_t cell_picture[4][10][CELL_HEIGHT][CELL_WIDTH];
bool cell_picture_known[4][10];

bool window_unchanged() {
    return image_equals(BOX.left, BOX.top, BOX.right, BOX.bottom, &window_copy[0][0], BOX.width());
}

// Takes the rectangle as the screen shows it into the window's copy.
void keep_window_part(int l, int t, int r, int b) {
    save_image(l, t, r, b, &window_copy[t - BOX.top][l - BOX.left], BOX.width());
}

int cell_left(int k) { return READOUT_X + READOUT_CELL_PITCH * k; }
int cell_right(int k) { return cell_left(k) + CELL_WIDTH - 1; }
constexpr int CELL_BOTTOM = CELL_TOP + CELL_HEIGHT - 1;

void keep_cell_picture(int k, int digit) {
    save_image(cell_left(k), CELL_TOP, cell_right(k), CELL_BOTTOM, &cell_picture[k][digit][0][0], CELL_WIDTH);
    cell_picture_known[k][digit] = true;
}

void redraw_window(const int digits[4]) {
    set_fill(SOLID_FILL, DARKGRAY);
    fill_bar(BOX.left, BOX.top, BOX.right, BOX.bottom);
    lcd_show(READOUT_X, READOUT_Y);
    for (int k = 0; k < 4; ++k) keep_cell_picture(k, digits[k]);
    keep_window_part(BOX.left, BOX.top, BOX.right, BOX.bottom);
}

void redraw_cell(int k, int digit) {
    if (!cell_picture_known[k][digit]) {
        set_fill(SOLID_FILL, DARKGRAY);
        fill_bar(cell_left(k), CELL_TOP, cell_right(k), CELL_BOTTOM);
        set_color(BLUE);
        set_fill(SOLID_FILL, LIGHTGREEN);
        draw_digit(cell_left(k), READOUT_Y, digit);
        keep_cell_picture(k, digit);
    }
    put_image(cell_left(k), CELL_TOP, cell_right(k), CELL_BOTTOM, &cell_picture[k][digit][0][0], CELL_WIDTH);
    keep_window_part(cell_left(k), CELL_TOP, cell_right(k), CELL_BOTTOM);
}

void move_point(int from, int to) {
    int old_x = point_x(from);
    set_fill(SOLID_FILL, DARKGRAY);
    fill_bar(old_x - 2, POINT_Y - 2, old_x + 2, POINT_Y + 2);
    keep_window_part(old_x - 2, POINT_Y - 2, old_x + 2, POINT_Y + 2);
    draw_point(to);
    keep_window_part(point_x(to) - 2, POINT_Y - 2, point_x(to) + 2, POINT_Y + 2);
}

}  // namespace

double scaled_reading(int value) { return value * app_state.multiplier / 51.0; }

void lcd_show(int x, int y) {
    set_color(BLUE);
    set_fill(SOLID_FILL, LIGHTGREEN);
    int digits[4];
    int p;
    scaled_digits(digits, &p);
    for (int k = 0; k < 4; ++k) draw_digit(x + READOUT_CELL_PITCH * k, y, digits[k]);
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

void reset_readout_cache() {
    window_known = false;
    std::memset(cell_picture_known, 0, sizeof cell_picture_known);
}
