// The static main screen, drawn once at start-up, and the first reading shown on it.
#include "display/main_screen.h"

#include "acquisition/converter_link.h"
#include "acquisition/sampling.h"
#include "display/chart.h"
#include "display/gauge.h"
#include "display/readout.h"
#include "display/screen_places.h"
#include "display/status_panel.h"
#include "display/surface.h"
#include "shell/app_state.h"
#include "shell/keyboard.h"
#include "shell/mazovia_text.h"

namespace {

// The status bar's four fields, left to right: label box, label position, value field.
struct status_field {
    screen_box label_box;
    int label_x, label_y;
    const char* label;
    screen_box value;
};

// Each value field starts 5 pixels right of its label box (85 to 90 in the first) and shares its
// rows.
const status_field STATUS_FIELDS[] = {
    {{40, 452, 85, 472}, 45, 462, "Port:", {90, 452, 135, 472}},
    {{150, 452, 260, 472}, 155, 462, "Wyświetlanie:"_mz, {265, 452, 345, 472}},
    {{356, 452, 378, 472}, 365, 462, "x", {383, 452, 418, 472}},
    {{425, 452, 500, 472}, 430, 462, "Szybkość:"_mz, {505, 452, 600, 472}},
};

// Radial ticks just outside the dial's arc, every 15 degrees from 135 down to 45.
struct tick {
    // The first point is the end nearer the dial's centre: the upright tick runs from (130, 125)
    // out to (130, 120).
    int x1, y1, x2, y2;
};
const tick DIAL_TICKS[] = {
    {66, 152, 63, 149},   {85, 137, 83, 133},   {106, 128, 105, 123}, {130, 125, 130, 120},
    {154, 128, 155, 123}, {175, 137, 177, 133}, {193, 151, 197, 147},
};

void draw_title() {
    set_fill(SOLID_FILL, MAGENTA);
    fill_bar(0, 0, 640, 480);
    set_fill(SOLID_FILL, YELLOW);
    fill_bar(3, 3, 635, 30);
    set_text(DEFAULT_FONT, 2);
    set_color(LIGHTBLUE);
    draw_text(50, 10, "QUARLEN");
    set_color(BLACK);
    set_text(DEFAULT_FONT, 1);
    draw_text(200, 14, "Uniwersalny przetwornik AC");
    // Set after the title; from here a text's y is its middle, so labels at 462 sit centred in
    // boxes 452..472.
    set_text_align(LEFT_TEXT, CENTER_TEXT);
}

void draw_status_bar() {
    set_fill(SOLID_FILL, LIGHTGRAY);
    fill_bar(30, 448, 610, 476);
    set_fill(SOLID_FILL, CYAN);
    for (const status_field& f : STATUS_FIELDS)
        fill_bar(f.label_box.left, f.label_box.top, f.label_box.right, f.label_box.bottom);
    set_color(WHITE);
    for (const status_field& f : STATUS_FIELDS) draw_text(f.label_x, f.label_y, f.label);
    for (const status_field& f : STATUS_FIELDS) draw_bevel(f.value.left, f.value.top, f.value.right, f.value.bottom);
}

// The bevel comes before the thick line is set, because draw_bevel uses the line style in force.
// The thick style is left on for draw_dial's first rectangle. The inner lines cut off the left
// column at x 230 and split it at y 250, dial above readout.
void draw_work_frame() {
    draw_bevel(READOUT_FRAME.left, READOUT_FRAME.top, READOUT_FRAME.right, READOUT_FRAME.bottom);
    set_line(SOLID_LINE, THICK_WIDTH);
    set_color(LIGHTCYAN);
    draw_rect(30, 50, 620, 380);
    move_to(230, 50);
    line_to(230, 380);
    move_to(30, 250);
    line_to(230, 250);
}

void draw_dial() {
    set_fill(SOLID_FILL, WHITE);
    fill_bar(42, 98, 220, 223);
    set_color(LIGHTGRAY);
    draw_rect(44, 100, 218, 221);  // still 3 pixels wide
    set_line(SOLID_LINE, NORM_WIDTH);
    set_fill(SOLID_FILL, LIGHTRED);  // for the base band below
    draw_bevel(42, 98, 220, 223);
    draw_bevel(41, 97, 221, 224);
    set_color(LIGHTGRAY);
    // Radius 90 leaves 10 pixels beyond the needle's outer end, which turns at 80 about the same
    // centre, so erasing a needle in white spares the arc.
    draw_arc(DIAL_CENTRE_X, ARC_CENTRE_Y, 45, 135, 90);
    for (const tick& t : DIAL_TICKS) draw_line(t.x1, t.y1, t.x2, t.y2);
    fill_bar(45, 200, 217, 220);
    set_fill(SOLID_FILL, BLACK);
    set_color(BLACK);
    fill_sector(DIAL_CENTRE_X, HUB_CENTRE_Y, 0, 180, 13);  // the needle's hub
    set_color(RED);
    set_text(SMALL_FONT, 4);
    draw_text(58, 142, "0");
    set_color(WHITE);
    // Drawn here while the small font is still selected; the next line restores the font that the
    // counter's text relies on.
    draw_text(250, CHART_WINDOW.bottom, "0");  // the chart scale's zero, at the window's foot
    set_text(DEFAULT_FONT, 1);
}

void clear_samples() {
    for (int16_t& s : app_state.samples) s = 0;
}

void draw_chart_window() {
    const screen_box& w = CHART_WINDOW;
    set_color(YELLOW);
    set_fill(SOLID_FILL, LIGHTGRAY);
    fill_bar(w.left, w.top, w.right, w.bottom);
    set_line(DOTTED_LINE, NORM_WIDTH);
    draw_rect(w.left, w.top, w.right, w.bottom);
    draw_chart_grid();
    // Bevels need the solid style back. The first one runs along the window's own left and right
    // edges, covering the dotted frame there; the dotted top and bottom stay visible.
    set_line(SOLID_LINE, NORM_WIDTH);
    draw_bevel(w.left, w.top - 1, w.right, w.bottom + 1);
    draw_bevel(w.left, w.top - 2, w.right + 1, w.bottom + 2);  // same left edge, the other three one pixel out
}

void draw_counter_box() {
    set_fill(SOLID_FILL, LIGHTCYAN);
    fill_bar(COUNTER_BOX.left, COUNTER_BOX.top, COUNTER_BOX.right, COUNTER_BOX.bottom);
    set_color(RED);
    draw_rect(COUNTER_FRAME.left, COUNTER_FRAME.top, COUNTER_FRAME.right, COUNTER_FRAME.bottom);
    draw_text(COUNTER_TEXT_X, COUNTER_TEXT_Y, "00000");
}

}  // namespace

// Draws one continuous path with the caller's line style and leaves the colour white, so callers
// set their own colour afterwards. The fill is untouched, which lets draw_dial choose the band's
// fill before its bevels.
void draw_bevel(int left, int top, int right, int bottom) {
    set_color(DARKGRAY);
    move_to(left, top);
    line_to(left, bottom);
    line_to(right, bottom);
    set_color(WHITE);
    line_to(right, top);
    line_to(left, top);
}

// The helpers pass alignment, line style and font on to one another, so their order matters. The
// needle table must be built before gauge_show reads it.
void draw_main_screen() {
    draw_title();
    draw_status_bar();
    draw_work_frame();
    draw_dial();
    clear_samples();
    build_needle_table();
    app_state.chart_x = CHART_FIRST_X;
    draw_chart_window();
    draw_counter_box();

    detect_converter();
    sample_tick();
    // Draws the digits unconditionally, since lcd_refresh returns without drawing when the reading
    // equals the previous one. When they differ, lcd_refresh erases the window and draws it
    // afresh.
    lcd_show(READOUT_X, READOUT_Y);
    lcd_refresh();
    gauge_show();
    status_panel_update();
    show_main_bar();
}
