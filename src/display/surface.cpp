// STUB: replaced when this part is built.
#include "display/surface.h"

void open_graphics() {}
void close_graphics() {}
void clear_screen() {}
void set_color(int) {}
void set_fill(int, int) {}
void set_line(int, int) {}
void set_text(int, int) {}
void set_text_align(int, int) {}
void fill_bar(int, int, int, int) {}
void draw_rect(int, int, int, int) {}
void draw_line(int, int, int, int) {}
void move_to(int, int) {}
void line_to(int, int) {}
int pen_x() { return 0; }
int pen_y() { return 0; }
void fill_polygon(const point*, int) {}
void draw_text(int, int, const char*) {}
int get_pixel(int, int) { return 0; }
void put_pixel(int, int, int) {}
void draw_arc(int, int, int, int, int) {}
void fill_sector(int, int, int, int, int) {}
int text_width(const char*) { return 0; }
