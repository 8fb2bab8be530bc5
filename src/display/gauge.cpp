// The analog gauge's needle: a table of end points for every reading, the needle moved
// after each reading, and the wipe of every needle position.
#include "display/gauge.h"

#include "display/screen_places.h"
#include "display/surface.h"
#include "shell/app_state.h"

#include <cmath>

namespace {

constexpr int READINGS = 256;

// A reading outside the table has no needle; nothing is drawn for it.
void draw_needle(int v) {
    if (v < 0 || v >= READINGS) return;
    draw_line(needle_table.inner_x[v], needle_table.inner_y[v], needle_table.outer_x[v], needle_table.outer_y[v]);
}

}  // namespace

// 135 degrees at reading 0, one 512th of a half turn less for each count; the ends are
// truncated toward zero (all coordinates are positive).
void build_needle_table() {
    for (int i = 0; i < READINGS; ++i) {
        double a = 2.3561945 - 0.0061359232 * i;
        double c = std::cos(a);
        double s = std::sin(a);
        needle_table.inner_x[i] = static_cast<int16_t>(DIAL_CENTRE_X + 15 * c);
        needle_table.inner_y[i] = static_cast<int16_t>(HUB_CENTRE_Y - 15 * s);
        needle_table.outer_x[i] = static_cast<int16_t>(DIAL_CENTRE_X + 80 * c);
        needle_table.outer_y[i] = static_cast<int16_t>(ARC_CENTRE_Y - 80 * s);
    }
}

// Erases the needle of the previous reading in the face's white and draws the new one.
void gauge_show() {
    if (app_state.prev_value == app_state.value) return;
    set_line(SOLID_LINE, THICK_WIDTH);
    set_color(WHITE);
    draw_needle(app_state.prev_value);
    set_color(BLACK);
    draw_needle(app_state.value);
}

void gauge_wipe() {
    for (int v = 0; v < READINGS; ++v) {
        set_line(SOLID_LINE, THICK_WIDTH);
        set_color(WHITE);
        draw_needle(v);
    }
    set_color(BLACK);
    draw_needle(app_state.value);
}
