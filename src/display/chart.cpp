// The strip chart: one column per reading in the window (265, 90)-(595, 350), as points or
// as a line from the pen, with a white cursor band ahead of the newest point; and the
// dispatch of each reading to the active display.
#include "display/chart.h"

#include "display/gauge.h"
#include "display/readout.h"
#include "display/surface.h"
#include "shell/app_state.h"

namespace {

constexpr int FIRST_CHART_X = 267;
constexpr int LAST_CHART_X = 593;
constexpr int COLUMN_TOP = 91;
constexpr int COLUMN_BOTTOM = 349;

int reading_row() { return COLUMN_BOTTOM - app_state.value; }

void wipe_column(int x) { draw_line(x, COLUMN_TOP, x, COLUMN_BOTTOM); }

// Steps shared by both kinds: the column about to be plotted is wiped, then the grid dots
// that this wipe or the cursor band took away are put back.
void wipe_plot_column() {
    set_line(SOLID_LINE, NORM_WIDTH);
    set_color(LIGHTGRAY);
    wipe_column(app_state.chart_x - 1);
    draw_chart_grid();
}

// Moves to the next column; at the right end the band's columns 593 and 594 are wiped and
// the chart starts again at the left. Returns true on the wrap.
bool advance() {
    if (app_state.chart_x == LAST_CHART_X) {
        set_color(LIGHTGRAY);
        wipe_column(LAST_CHART_X);
        wipe_column(LAST_CHART_X + 1);
        app_state.chart_x = FIRST_CHART_X;
        return true;
    }
    ++app_state.chart_x;
    return false;
}

void draw_cursor() {
    set_color(WHITE);
    wipe_column(app_state.chart_x + 1);
}

}  // namespace

void show_value() {
    switch (app_state.display_mode) {
        case DISPLAY_READOUT: lcd_refresh(); break;
        case DISPLAY_GAUGE: gauge_show(); break;
        case DISPLAY_CHART:
            if (app_state.chart_kind == CHART_POINTS)
                chart_point();
            else if (app_state.chart_kind == CHART_LINES)
                chart_line();
            break;
        default: break;
    }
}

void chart_point() {
    wipe_plot_column();
    put_pixel(app_state.chart_x - 1, reading_row(), BLACK);
    set_line(SOLID_LINE, NORM_WIDTH);
    advance();
    draw_cursor();
}

void chart_line() {
    wipe_plot_column();
    set_line(SOLID_LINE, NORM_WIDTH);
    set_color(BLACK);
    line_to(app_state.chart_x - 1, reading_row());
    if (advance()) move_to(FIRST_CHART_X, reading_row());
    draw_cursor();
}

void draw_chart_grid() {
    set_color(YELLOW);
    set_line(DOTTED_LINE, NORM_WIDTH);
    for (int i = 1; i <= 10; ++i) draw_line(265 + 30 * i, 90, 265 + 30 * i, 350);
    for (int i = 1; i <= 10; ++i) draw_line(265, 90 + 26 * i, 595, 90 + 26 * i);
}
