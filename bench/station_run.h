// The station binary (or the plain SDL2 reference program) started in its own process in
// a window on the benchmarks' private Xvfb, the way an operator starts it: a QUARLEN.CFG
// with the line chart at the pace asked for, a simulated card with its drifting signal,
// the window at scale 1. QUARLEN_BENCH_BINARY names another station binary to measure
// (an older build, for before-and-after figures).
#pragma once

#include "e2e/window_xvfb.h"
#include "support/headless_pc.h"
#include "xtest_probe.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace bench {

inline window_test::xvfb& x_server() {
    static window_test::xvfb x;
    if (!x.ok()) {
        std::fprintf(stderr, "bench: Xvfb did not start\n");
        std::exit(1);
    }
    return x;
}

inline std::string station_binary() {
    const char* other = std::getenv("QUARLEN_BENCH_BINARY");
    return other && *other ? other : QUARLEN_BINARY;
}

inline const char* pace_name(int speed) {
    static const char* const names[] = {"recorder", "slow", "fast"};
    return names[speed];
}

// A running window program and its window.
struct window_program {
    test::temp_dir dir;
    std::unique_ptr<window_test::background_run> run;
    unsigned long window = 0;

    pid_t pid() const { return run ? run->pid : -1; }
    bool ok() const { return window != 0 && pid() > 0; }
    ~window_program() { stop(); }
    void stop() {
        if (run && run->pid > 0) {
            kill(run->pid, SIGTERM);
            if (!run->wait_for_end(5)) kill(run->pid, SIGKILL);
        }
        run.reset();
    }
};

// Starts the program and waits for its window to show; with settle_ms more for the start
// to finish (the first frames, the first readings).
inline std::unique_ptr<window_program> start_window_program(x_probe& x, const std::string& binary,
                                                            const std::vector<std::string>& args,
                                                            const std::string& title, int settle_ms) {
    x_server();
    auto p = std::make_unique<window_program>();
    p->run = std::make_unique<window_test::background_run>(binary, p->dir.path, args,
                                                           std::vector<std::string>{"SDL_AUDIODRIVER=dummy"});
    p->window = x.find_window(title, 20);
    if (p->window) {
        x.focus(p->window);
        window_test::sleep_ms(settle_ms);
    }
    return p;
}

// The station on the line chart at the pace given (0 recorder, 1 slow, 2 fast).
inline std::unique_ptr<window_program> start_station(x_probe& x, int speed, int settle_ms = 1000) {
    x_server();
    auto p = std::make_unique<window_program>();
    char cfg[64];
    std::snprintf(cfg, sizeof cfg, "1\r\n2\r\n2\r\n%d\r\n010\r\nV  \r\nmV \r\nA  \r\nmA \r\n C \r\n0", speed);
    test::write_file(p->dir.file("QUARLEN.CFG"), cfg);
    p->run = std::make_unique<window_test::background_run>(
        station_binary(), p->dir.path,
        std::vector<std::string>{"--scale", "1", "--lpt1", "sim:wave", "--lpt2", "none", "--printer", "file:/dev/null",
                                 "--date", "2001-05-07"},
        std::vector<std::string>{"SDL_AUDIODRIVER=dummy"});
    p->window = x.find_window("QUARLEN", 20);
    if (p->window) {
        x.focus(p->window);
        window_test::sleep_ms(settle_ms);
    }
    if (!p->ok()) std::fprintf(stderr, "bench: the station's window did not appear (%s)\n", station_binary().c_str());
    return p;
}

// Order statistics of a sample (all 0 when it is empty).
struct spread {
    size_t n = 0;
    double min = 0, median = 0, p95 = 0, max = 0, mean = 0, sd = 0;
};

inline double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    double pos = q * double(sorted.size() - 1);
    size_t lo = size_t(pos);
    size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - double(lo));
}

inline spread spread_of(std::vector<double> v) {
    spread s;
    s.n = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    s.median = quantile(v, 0.5);
    s.p95 = quantile(v, 0.95);
    double sum = 0;
    for (double x : v) sum += x;
    s.mean = sum / double(v.size());
    double sq = 0;
    for (double x : v) sq += (x - s.mean) * (x - s.mean);
    s.sd = v.size() > 1 ? std::sqrt(sq / double(v.size() - 1)) : 0;
    return s;
}

}  // namespace bench
