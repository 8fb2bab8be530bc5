// One pass of the live displays at the fast pace: the program's work between two key tests,
// a reading and its display, on a headless PC whose converter port answers from memory.
#include "display/chart.h"
#include "display/gauge.h"
#include "display/main_screen.h"
#include "display/surface.h"
#include "pc/platform.h"
#include "shell/app_state.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

void start(int display_mode, int chart_kind) {
    pc::options o;
    o.video = "headless";
    o.keys_text = " ";
    o.lpt1 = "none";
    o.lpt2 = "none";
    o.printer = "file:/dev/null";
    o.date = "2001-05-07";
    std::string error;
    if (!pc::bind(o, error)) {
        std::fprintf(stderr, "headless PC: %s\n", error.c_str());
        std::exit(1);
    }
    reset_app_state();
    open_graphics();
    app_state.port_base = LPT1_BASE;
    app_state.display_mode = static_cast<int16_t>(display_mode);
    app_state.chart_kind = static_cast<int16_t>(chart_kind);
    app_state.speed = SPEED_FAST;
    app_state.multiplier = 1.0;
    build_needle_table();
    app_state.chart_x = 267;
}

// The reading of pass i: a wandering signal that changes on every pass.
int16_t reading(unsigned i) { return static_cast<int16_t>(((i * 7) ^ (i >> 3)) & 254); }

void one_pass(unsigned i) {
    app_state.prev_value = app_state.value;
    app_state.value = reading(i);
    show_value();
}

void run(benchmark::State& state, int display_mode, int chart_kind) {
    start(display_mode, chart_kind);
    unsigned i = 0;
    for (auto _ : state) one_pass(i++);
    benchmark::DoNotOptimize(pc_framebuffer()[0]);
}

void BM_readout(benchmark::State& state) { run(state, DISPLAY_READOUT, CHART_POINTS); }
void BM_gauge(benchmark::State& state) { run(state, DISPLAY_GAUGE, CHART_POINTS); }
void BM_chart_points(benchmark::State& state) { run(state, DISPLAY_CHART, CHART_POINTS); }
void BM_chart_lines(benchmark::State& state) { run(state, DISPLAY_CHART, CHART_LINES); }

}  // namespace

BENCHMARK(BM_readout);
BENCHMARK(BM_gauge);
BENCHMARK(BM_chart_points);
BENCHMARK(BM_chart_lines);
