// One pass of the live displays at the fast pace: the program's work between two key tests,
// a reading and its display, on a headless PC whose converter port answers from memory.
#include "acquisition/sampling.h"
#include "display/chart.h"
#include "display/gauge.h"
#include "display/main_screen.h"
#include "display/surface.h"
#include "pc/platform.h"
#include "shell/app_state.h"

#include "support/headless_pc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// A converter that answers from memory: each status read gives the next bit of a
// pseudo-random sequence on the data line, so every reading differs from the last.
struct memory_converter : pc::port_device {
    uint32_t state = 0x2545F491;
    void out(int, uint8_t) override {}
    uint8_t in(int) override {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<uint8_t>((state & 0x40) | 0x80);
    }
};

void start(int display_mode, int chart_kind) {
    test::start_headless();
    pc::set_port(1, std::make_unique<memory_converter>());
    app_state.port_base = LPT1_BASE;
    app_state.display_mode = static_cast<int16_t>(display_mode);
    app_state.chart_kind = static_cast<int16_t>(chart_kind);
    app_state.speed = SPEED_FAST;
    app_state.multiplier = 1.0;
    build_needle_table();
    app_state.chart_x = 267;
}

// What the main loop does after its key test at the fast pace: take a reading, show it.
void run(benchmark::State& state, int display_mode, int chart_kind) {
    start(display_mode, chart_kind);
    for (auto _ : state) {
        sample_tick();
        show_value();
    }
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
