// The graphics surface: 640x480 pixels of colour numbers 0..15 in the PC's framebuffer,
// with the drawing state (colour, fill, line style, font, alignment, pen) kept between
// calls. Rectangle corners are inclusive; y grows downwards.
#pragma once

#include <cstdint>

enum fill_pattern { SOLID_FILL = 1 };
enum line_pattern { SOLID_LINE = 0, DOTTED_LINE = 1 };
enum line_width { NORM_WIDTH = 1, THICK_WIDTH = 3 };
enum text_font { DEFAULT_FONT = 0, SMALL_FONT = 2 };
enum text_halign { LEFT_TEXT = 0 };
enum text_valign { CENTER_TEXT = 1, TOP_TEXT = 2 };

// Standard 16-colour names.
enum colour : int {
    BLACK = 0,
    BLUE = 1,
    GREEN = 2,
    CYAN = 3,
    RED = 4,
    MAGENTA = 5,
    BROWN = 6,
    LIGHTGRAY = 7,
    DARKGRAY = 8,
    LIGHTBLUE = 9,
    LIGHTGREEN = 10,
    LIGHTCYAN = 11,
    LIGHTRED = 12,
    LIGHTMAGENTA = 13,
    YELLOW = 14,
    WHITE = 15
};

struct point {
    int x;
    int y;
};

// Opens graphics through the PC and resets the drawing state: colour 15, fill 15, solid
// 1-pixel lines, default font size 1, text left/top, pen (0, 0). Returns nullptr, or the
// PC's description of why the mode cannot be entered (and then changes nothing).
const char* open_graphics();
void close_graphics();
void clear_screen();

void set_color(int c);
void set_fill(int style, int c);
void set_line(int style, int thickness);
void set_text(int font, int size);
void set_text_align(int h, int v);

void fill_bar(int l, int t, int r, int b);
void draw_rect(int l, int t, int r, int b);
void draw_line(int x1, int y1, int x2, int y2);
void move_to(int x, int y);
void line_to(int x, int y);
int pen_x();
int pen_y();

// A closed list (last point equals the first): filled, then outlined.
void fill_polygon(const point* points, int count);

void draw_text(int x, int y, const char* text);
int get_pixel(int x, int y);
void put_pixel(int x, int y, int c);

// Angles in degrees counter-clockwise from 3 o'clock.
void draw_arc(int x, int y, int start, int end, int r);
void fill_sector(int x, int y, int start, int end, int r);

// Width in pixels of a text in the font and size in force.
int text_width(const char* text);

// The pixels of the rectangle (l, t)-(r, b), row by row, copied out of the screen into a
// buffer whose rows lie pitch bytes apart, or from such a buffer onto the screen. The part
// of the rectangle outside the screen is left out.
void save_image(int l, int t, int r, int b, uint8_t* pixels, int pitch);
void put_image(int l, int t, int r, int b, const uint8_t* pixels, int pitch);
// Whether the screen's rectangle holds exactly the buffer's pixels (laid out as above).
bool image_equals(int l, int t, int r, int b, const uint8_t* pixels, int pitch);
