// The window's cost, on a private Xvfb started here: readings per second at the fast
// pace in a window against the headless screen in the same run (the window presents at
// 60 Hz and pumps events every millisecond, which must stay a small part of the loop),
// the time from binding the PC to the first presented frame of the main screen, and the
// station's CPU time per minute at the recorder pace, where it mostly sleeps.
#include "display/main_screen.h"
#include "e2e/window_xvfb.h"
#include "pc/platform.h"
#include "pc/sdl/sdl_window.h"
#include "shell/app_state.h"
#include "shell/lifecycle.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

window_test::xvfb& server() {
    static window_test::xvfb x;
    if (!x.ok()) {
        std::fprintf(stderr, "bench: Xvfb did not start\n");
        std::exit(1);
    }
    return x;
}

// A keyboard nobody types on.
struct no_keys final : pc::key_source {
    bool waiting() override { return false; }
    uint8_t read() override { return 27; }
};

// The station as start-up leaves it, on a simulated card with a rising ramp, the
// line chart and the given pace.
void start_station(bool window, int speed) {
    if (window) server();
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    pc::options o;
    o.video = window ? "window" : "headless";
    o.scale = 1;
    o.lpt1 = "sim:ramp";  // the same drawing work whatever the clock
    o.lpt2 = "none";
    o.printer = "file:/dev/null";
    o.date = "2001-05-07";
    std::string error;
    if (!pc::bind(o, error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        std::exit(1);
    }
    if (!window) pc::set_keys(std::make_unique<no_keys>());
    reset_app_state();
    app_state.port_base = LPT1_BASE;
    app_state.display_mode = DISPLAY_CHART;
    app_state.chart_kind = CHART_LINES;
    app_state.speed = static_cast<int16_t>(speed);
    app_state.multiplier = 1.0;
    const char* units[UNIT_COUNT] = {"V  ", "mV ", "A  ", "mA ", "  C"};
    for (int i = 0; i < UNIT_COUNT; ++i) std::memcpy(app_state.units[i], units[i], UNIT_LENGTH + 1);
    app_state.unit_index = 0;
    start_graphics();
    draw_main_screen();
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

struct pace_rate {
    double per_second = 0;  // readings per second of wall time
    double per_cpu_second = 0;  // readings per second the sampling thread ran
};

// Passes of the main loop in about seconds of wall time.
pace_rate fast_pace_rate(bool window, double seconds) {
    start_station(window, SPEED_FAST);
    long passes = 0;
    double begin = window_test::seconds_now(), end = begin, cpu_begin = thread_cpu_seconds();
    while ((end = window_test::seconds_now()) - begin < seconds) {
        for (int i = 0; i < 100; ++i) main_loop_pass();
        passes += 100;
    }
    double cpu = thread_cpu_seconds() - cpu_begin;
    pc::unbind();
    return {double(passes) / (end - begin), double(passes) / cpu};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Short headless and window runs alternate so that both see the same machine, and the
// cost is the median over the pairs, so a burst of load elsewhere spoils one pair only.
// The wall-time rates include what other processes take from the sampling thread (the
// X server among them); the CPU-time rates count only the sampling thread's own work.
void BM_window_fast_pace_cost(benchmark::State& state) {
    std::vector<double> headless, window, headless_cpu, window_cpu, cost, cpu_cost;
    for (auto _ : state) {
        for (int r = 0; r < 10; ++r) {
            pace_rate h = fast_pace_rate(false, 0.5), w = fast_pace_rate(true, 0.5);
            headless.push_back(h.per_second);
            window.push_back(w.per_second);
            headless_cpu.push_back(h.per_cpu_second);
            window_cpu.push_back(w.per_cpu_second);
            cost.push_back(100.0 * (h.per_second - w.per_second) / h.per_second);
            cpu_cost.push_back(100.0 * (h.per_cpu_second - w.per_cpu_second) / h.per_cpu_second);
        }
    }
    state.counters["headless_readings_per_s"] = median(headless);
    state.counters["window_readings_per_s"] = median(window);
    state.counters["window_cost_pct"] = median(cost);
    state.counters["headless_readings_per_cpu_s"] = median(headless_cpu);
    state.counters["window_readings_per_cpu_s"] = median(window_cpu);
    state.counters["window_cpu_cost_pct"] = median(cpu_cost);
}

void BM_window_startup_to_first_frame(benchmark::State& state) {
    server();
    for (auto _ : state) {
        double begin = window_test::seconds_now();
        start_station(true, SPEED_FAST);
        main_loop_pass();  // its key test hands the main screen to the window
        pc::sdl::on_window_thread([](SDL_Window*, SDL_Renderer*, void*) {}, nullptr);  // presented
        state.SetIterationTime(window_test::seconds_now() - begin);
        pc::unbind();
    }
}

void BM_window_recorder_pace_cpu(benchmark::State& state) {
    const double seconds = 10;
    double cpu_per_minute = 0, sampling_per_minute = 0;
    for (auto _ : state) {
        start_station(true, SPEED_RECORDER);
        double cpu_begin = cpu_seconds(), thread_begin = thread_cpu_seconds();
        double begin = window_test::seconds_now();
        // One pass waits 9 s, then takes its reading; the next pass runs into the limit.
        while (window_test::seconds_now() - begin < seconds) main_loop_pass();
        double wall = window_test::seconds_now() - begin;
        cpu_per_minute = (cpu_seconds() - cpu_begin) / wall * 60;
        sampling_per_minute = (thread_cpu_seconds() - thread_begin) / wall * 60;
        pc::unbind();
    }
    state.counters["cpu_s_per_minute"] = cpu_per_minute;
    state.counters["cpu_pct"] = cpu_per_minute / 60 * 100;
    state.counters["sampling_thread_cpu_s_per_minute"] = sampling_per_minute;
}

}  // namespace

BENCHMARK(BM_window_fast_pace_cost)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_window_startup_to_first_frame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_window_recorder_pace_cpu)->Iterations(1)->Unit(benchmark::kSecond);

namespace {
// One present of a changed frame, start to finish: the hand-over at a wait, then the
// window thread's expansion, upload and present (waited for).
void BM_window_present(benchmark::State& state) {
    start_station(true, SPEED_FAST);
    SDL_RendererInfo info{};
    pc::sdl::on_window_thread(
        [](SDL_Window*, SDL_Renderer* r, void* p) { SDL_GetRendererInfo(r, static_cast<SDL_RendererInfo*>(p)); },
        &info);
    state.SetLabel(info.name);
    uint8_t* fb = pc_framebuffer();
    unsigned i = 0;
    for (auto _ : state) {
        fb[1000 + (i++ % 1000)] ^= 1;
        pc::video().service(true);
        pc::sdl::on_window_thread([](SDL_Window*, SDL_Renderer*, void*) {}, nullptr);
    }
    pc::unbind();
}
}  // namespace
BENCHMARK(BM_window_present)->Unit(benchmark::kMicrosecond);
