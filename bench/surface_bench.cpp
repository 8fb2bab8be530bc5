// The surface operations the chart and the printout repeat on every pass: a chart column
// (a solid vertical line of 260 pixels), a dotted grid row of 330 pixels, and get_pixel.
#include "display/surface.h"
#include "pc/platform.h"
#include "shell/app_state.h"

#include "support/headless_pc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The guard lets each benchmark call this first, as the library may enter a benchmark function
// several times while it settles on an iteration count. The screen is started once and then
// shared, so line style, fill and colour carry over from one benchmark to the next, and each one
// sets what it needs itself.
void open_headless() {
    static bool open = false;
    if (open) return;
    test::start_headless();
    open = true;
}

void BM_SolidVerticalLine260(benchmark::State& state) {
    open_headless();
    set_line(SOLID_LINE, NORM_WIDTH);
    int x = 267;
    for (auto _ : state) {
        set_color(x & 15);
        draw_line(x, 90, x, 349);
        // The column runs from 267 to 593 and then starts again at 267, so 327 different columns
        // are drawn, with the colour cycling through 16 values.
        x = x < 593 ? x + 1 : 267;
    }
    benchmark::DoNotOptimize(get_pixel(300, 200));
}
BENCHMARK(BM_SolidVerticalLine260);

void BM_DottedHorizontalLine330(benchmark::State& state) {
    open_headless();
    set_line(DOTTED_LINE, NORM_WIDTH);
    set_color(YELLOW);
    int i = 1;
    for (auto _ : state) {
        draw_line(265, 90 + 26 * i, 595, 90 + 26 * i);
        // With i from 1 to 10 the rows are y = 116, 142 and so on to 350. The pixel read after the
        // loop lies on the first of them.
        i = i < 10 ? i + 1 : 1;
    }
    benchmark::DoNotOptimize(get_pixel(300, 116));
}
BENCHMARK(BM_DottedHorizontalLine330);

void BM_DottedVerticalLine260(benchmark::State& state) {
    open_headless();
    set_line(DOTTED_LINE, NORM_WIDTH);
    set_color(YELLOW);
    int i = 1;
    for (auto _ : state) {
        draw_line(265 + 30 * i, 90, 265 + 30 * i, 350);
        i = i < 10 ? i + 1 : 1;
    }
    benchmark::DoNotOptimize(get_pixel(295, 100));
}
BENCHMARK(BM_DottedVerticalLine260);

// Walks the window row by row, 331 columns by 261 rows, so 86391 reads pass before a pixel
// repeats. The sum gives every read a use, which keeps the calls from being optimised away.
void BM_GetPixel(benchmark::State& state) {
    open_headless();
    int x = 265, y = 90, sum = 0;
    for (auto _ : state) {
        sum += get_pixel(x, y);
        if (++x > 595) {
            x = 265;
            y = y < 350 ? y + 1 : 90;
        }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_GetPixel);

void BM_FillBarChartWindow(benchmark::State& state) {
    open_headless();
    set_fill(SOLID_FILL, LIGHTGRAY);
    for (auto _ : state) fill_bar(265, 90, 595, 350);
    benchmark::DoNotOptimize(get_pixel(300, 200));
}
BENCHMARK(BM_FillBarChartWindow);

void BM_TextCommandBarLine(benchmark::State& state) {
    open_headless();
    pc_set_glyph_source(&glyph_table[0][0]);
    set_text(DEFAULT_FONT, 1);
    set_text_align(LEFT_TEXT, CENTER_TEXT);
    set_color(BLUE);
    for (auto _ : state) draw_text(30, 410, "F1      F2      F3      F4      F5      F8      F10");
    benchmark::DoNotOptimize(get_pixel(30, 410));
}
BENCHMARK(BM_TextCommandBarLine);

}  // namespace
