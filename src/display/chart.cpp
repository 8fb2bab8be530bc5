// The strip chart: one column per reading in the chart window, as points or as a line
// from the pen, with a white cursor band ahead of the newest point; and the dispatch of
// each reading to the active display.
#include "display/chart.h"

#include "display/gauge.h"
#include "display/readout.h"
#include "display/screen_places.h"
#include "display/surface.h"
#include "shell/app_state.h"

namespace {

constexpr int GRID_LEFT = CHART_WINDOW.left;
constexpr int GRID_RIGHT = CHART_WINDOW.right;

int value_row() { return reading_row(app_state.value); }

void wipe_column(int x) { draw_line(x, PLOT_TOP, x, PLOT_BOTTOM); }

// Grid line i (1..10) of either direction.
int grid_x(int i) { return CHART_WINDOW.left + GRID_COLUMN_PITCH * i; }
int grid_y(int i) { return CHART_WINDOW.top + GRID_ROW_PITCH * i; }

// Redrawing all twenty grid lines on every pass costs more than the rest of the pass. The
// grid's dots are yellow everywhere except where the chart itself has drawn since it last
// put them back (after the screen build, nothing else draws inside the chart window), so
// only the dots in those columns are painted again. Painting dots that are already yellow
// changes nothing, so the spans may cover more than was drawn on; the screen comes out
// exactly as if the whole grid had been redrawn. Before the first pass the whole grid
// counts as covered.
struct column_span {
    int first;
    int last;
};
constexpr int MAX_SPANS = 4;
constexpr int SPAN_JOIN_GAP = 4;  // spans this close are painted as one
constexpr column_span WHOLE_GRID = {GRID_LEFT, GRID_RIGHT};
column_span covered[MAX_SPANS] = {WHOLE_GRID};
int covered_count = 1;

void cover(int first, int last) {
    if (first > last) {
        int t = first;
        first = last;
        last = t;
    }
    if (first < GRID_LEFT) first = GRID_LEFT;
    if (last > GRID_RIGHT) last = GRID_RIGHT;
    if (first > last) return;
    for (int i = 0; i < covered_count;) {
        column_span& s = covered[i];
        if (first <= s.last + SPAN_JOIN_GAP && s.first <= last + SPAN_JOIN_GAP) {
            if (s.first < first) first = s.first;
            if (s.last > last) last = s.last;
            covered[i] = covered[--covered_count];
            i = 0;
        } else {
            ++i;
        }
    }
    if (covered_count == MAX_SPANS) {
        column_span& s = covered[MAX_SPANS - 1];
        if (s.first < first) first = s.first;
        if (s.last > last) last = s.last;
        --covered_count;
    }
    covered[covered_count++] = {first, last};
}

// The grid's own lines, drawn over the columns first..last only: the vertical lines that
// fall there whole, and the horizontal ones from a start in step with their dot pattern
// (a period of four pixels from the window's left edge), so every pixel painted is one of
// the grid's dots.
void paint_grid_dots(int first, int last) {
    for (int i = 1; i <= GRID_LINES; ++i) {
        int x = grid_x(i);
        if (x >= first && x <= last) draw_line(x, CHART_WINDOW.top, x, CHART_WINDOW.bottom);
    }
    int start = first - ((first - GRID_LEFT) & 3);
    for (int i = 1; i <= GRID_LINES; ++i) draw_line(start, grid_y(i), last, grid_y(i));
}

void put_grid_back() {
    set_color(YELLOW);
    set_line(DOTTED_LINE, NORM_WIDTH);
    for (int i = 0; i < covered_count; ++i) paint_grid_dots(covered[i].first, covered[i].last);
    covered_count = 0;
}

// Steps shared by both kinds: the column about to be plotted is wiped, then the grid dots
// that this wipe, the last trace or the cursor band took away are put back.
void wipe_plot_column() {
    set_line(SOLID_LINE, NORM_WIDTH);
    set_color(LIGHTGRAY);
    wipe_column(app_state.chart_x - 1);
    cover(app_state.chart_x - 1, app_state.chart_x - 1);
    put_grid_back();
}

// Moves to the next column; at the right end the band's columns 593 and 594 are wiped and
// the chart starts again at the left. Returns true on the wrap.
bool advance() {
    if (app_state.chart_x == CHART_LAST_X) {
        set_color(LIGHTGRAY);
        wipe_column(CHART_LAST_X);
        wipe_column(CHART_LAST_X + 1);
        cover(CHART_LAST_X, CHART_LAST_X + 1);
        app_state.chart_x = CHART_FIRST_X;
        return true;
    }
    ++app_state.chart_x;
    return false;
}

void draw_cursor() {
    set_color(WHITE);
    wipe_column(app_state.chart_x + 1);
    cover(app_state.chart_x + 1, app_state.chart_x + 1);
}

}  // namespace

void show_value() {
    switch (app_state.display_mode) {
        case DISPLAY_READOUT: lcd_refresh(); break;
        case DISPLAY_GAUGE: gauge_show(); break;
        case DISPLAY_CHART:
            if (app_state.chart_kind == CHART_POINTS) chart_point();
            else if (app_state.chart_kind == CHART_LINES) chart_line();
            break;
        default: break;
    }
}

void chart_point() {
    wipe_plot_column();
    put_pixel(app_state.chart_x - 1, value_row(), BLACK);
    cover(app_state.chart_x - 1, app_state.chart_x - 1);
    set_line(SOLID_LINE, NORM_WIDTH);
    advance();
    draw_cursor();
}

void chart_line() {
    wipe_plot_column();
    set_line(SOLID_LINE, NORM_WIDTH);
    set_color(BLACK);
    cover(pen_x(), app_state.chart_x - 1);
    line_to(app_state.chart_x - 1, value_row());
    if (advance()) move_to(CHART_FIRST_X, value_row());
    draw_cursor();
}

void draw_chart_grid() {
    set_color(YELLOW);
    set_line(DOTTED_LINE, NORM_WIDTH);
    for (int i = 1; i <= GRID_LINES; ++i) draw_line(grid_x(i), CHART_WINDOW.top, grid_x(i), CHART_WINDOW.bottom);
    for (int i = 1; i <= GRID_LINES; ++i) draw_line(CHART_WINDOW.left, grid_y(i), CHART_WINDOW.right, grid_y(i));
}

void reset_chart_cache() {
    covered[0] = WHOLE_GRID;
    covered_count = 1;
}
