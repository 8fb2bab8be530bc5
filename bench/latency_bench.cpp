// How fast the station's window answers, measured from outside on a private Xvfb as a
// person would see it: a key pressed through XTest, then the window's pixels polled until
// the change is on the screen. The same presses go to quarlen_sdl_reference, a plain SDL2
// program built in the same tree, and every station figure is given as a ratio to it and
// to the targets (median 8 ms, 95th percentile 17 ms: within one refresh of a 60 Hz
// display). At the fast pace the window's presents are counted the same way: the chart's
// cursor column moves at every present, so each change of one pixel row across the chart
// is one present.
#include "station_run.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using bench::spread;

constexpr int PRESSES = 24;  // per key and pace: half switch the mode on, half off
constexpr double TARGET_MEDIAN_MS = 8;
constexpr double TARGET_P95_MS = 17;
constexpr double TARGET_PRESENTS_PER_S = 60;

struct rect {
    int x, y, w, h;
};
constexpr rect BADGE{500, 60, 81, 13};  // where RECORD and PLAYBACK show
constexpr rect CHART_ROW{265, 220, 331, 1};  // one row across the strip chart

void sleep_us(long us) {
    timespec t{us / 1000000, (us % 1000000) * 1000};
    nanosleep(&t, nullptr);
}

struct press_times {
    std::vector<double> ms;
    int missed = 0;  // presses whose change never showed within 2 s
};

// Each press comes after a pause of random length (seeded: the same run to run), so the
// presses fall at every phase of the station's readings and presents.
press_times time_presses(bench::x_probe& x, unsigned long window, const char* key, rect r, int presses,
                         std::mt19937& rng) {
    std::uniform_int_distribution<int> pause_ms(150, 400);
    press_times t;
    std::vector<uint32_t> before, now;
    for (int i = 0; i < presses; ++i) {
        window_test::sleep_ms(pause_ms(rng));
        if (!x.grab(window, r.x, r.y, r.w, r.h, before)) {
            ++t.missed;
            continue;
        }
        double t0 = window_test::seconds_now();
        x.tap(key);
        bool seen = false;
        double t1 = t0;
        while ((t1 = window_test::seconds_now()) - t0 < 2.0) {
            if (x.grab(window, r.x, r.y, r.w, r.h, now) && now != before) {
                seen = true;
                break;
            }
            sleep_us(100);
        }
        if (seen) t.ms.push_back(1000 * (t1 - t0));
        else ++t.missed;
    }
    return t;
}

// The reference program's answers, measured once per run and shared by every comparison.
const spread& reference_latency() {
    static spread s = [] {
        bench::x_server();
        bench::x_probe x;
        std::mt19937 rng(7);
        auto p = bench::start_window_program(x, QUARLEN_REFERENCE_BINARY, {}, "QUARLEN reference", 500);
        press_times t;
        if (p->ok()) t = time_presses(x, p->window, "F4", BADGE, PRESSES, rng);
        else std::fprintf(stderr, "bench: the reference program's window did not appear\n");
        spread r = bench::spread_of(t.ms);
        std::printf(
            "reference (plain SDL2): key -> changed frame over %zu presses: min %.2f, median %.2f, "
            "p95 %.2f, max %.2f ms; missed %d\n",
            r.n, r.min, r.median, r.p95, r.max, t.missed);
        return r;
    }();
    return s;
}

void report_presses(benchmark::State& state, const char* what, int speed, const press_times& t) {
    const spread& ref = reference_latency();
    spread s = bench::spread_of(t.ms);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf(
        "station %-8s %-22s over %zu presses: min %6.2f  median %6.2f  p95 %6.2f  max %6.2f ms; "
        "missed %d;  median x%.2f of the reference, %.2f of 8 ms;  p95 %.2f of 17 ms\n",
        bench::pace_name(speed), what, s.n, s.min, s.median, s.p95, s.max, t.missed, ratio(s.median, ref.median),
        s.median / TARGET_MEDIAN_MS, s.p95 / TARGET_P95_MS);
    std::string prefix = std::string(what[1] == '4' ? "record_" : "playback_");
    state.counters[prefix + "min_ms"] = s.min;
    state.counters[prefix + "median_ms"] = s.median;
    state.counters[prefix + "p95_ms"] = s.p95;
    state.counters[prefix + "median_x_ref"] = ratio(s.median, ref.median);
    state.counters[prefix + "median_of_target"] = s.median / TARGET_MEDIAN_MS;
    state.counters[prefix + "p95_of_target"] = s.p95 / TARGET_P95_MS;
    state.counters[prefix + "missed"] = t.missed;
}

// F4 switches RECORD on and off (the badge shows and goes), then F5 PLAYBACK of what was
// recorded: every second press is one made during RECORD or PLAYBACK.
void BM_key_to_frame(benchmark::State& state) {
    const int speed = int(state.range(0));
    reference_latency();
    for (auto _ : state) {
        bench::x_server();
        bench::x_probe x;
        std::mt19937 rng(unsigned(11 + speed));
        auto p = bench::start_station(x, speed, 1500);
        if (!p->ok()) {
            state.SkipWithError("the station's window did not appear");
            return;
        }
        press_times record = time_presses(x, p->window, "F4", BADGE, PRESSES, rng);
        press_times playback = time_presses(x, p->window, "F5", BADGE, PRESSES, rng);
        report_presses(state, "F4 (RECORD on/off)", speed, record);
        report_presses(state, "F5 (PLAYBACK on/off)", speed, playback);
    }
}

void BM_reference_key_to_frame(benchmark::State& state) {
    for (auto _ : state) {
        const spread& r = reference_latency();
        state.counters["min_ms"] = r.min;
        state.counters["median_ms"] = r.median;
        state.counters["p95_ms"] = r.p95;
    }
}

// Presents per second at the fast pace: five runs of two seconds, each counting the
// changes of one pixel row across the chart.
void BM_fast_pace_presents(benchmark::State& state) {
    for (auto _ : state) {
        bench::x_server();
        bench::x_probe x;
        auto p = bench::start_station(x, 2, 1500);
        if (!p->ok()) {
            state.SkipWithError("the station's window did not appear");
            return;
        }
        std::vector<double> rates, intervals;
        for (int run = 0; run < 5; ++run) {
            std::vector<uint32_t> last, now;
            x.grab(p->window, CHART_ROW.x, CHART_ROW.y, CHART_ROW.w, CHART_ROW.h, last);
            double begin = window_test::seconds_now(), end = begin, previous = -1;
            int changes = 0;
            while ((end = window_test::seconds_now()) - begin < 2.0) {
                if (x.grab(p->window, CHART_ROW.x, CHART_ROW.y, CHART_ROW.w, CHART_ROW.h, now) && now != last) {
                    ++changes;
                    if (previous >= 0) intervals.push_back(1000 * (end - previous));
                    previous = end;
                    last.swap(now);
                }
                sleep_us(100);
            }
            rates.push_back(changes / (end - begin));
        }
        spread r = bench::spread_of(rates), iv = bench::spread_of(intervals);
        std::printf(
            "station fast     presents per second over 5 runs of 2 s: min %.1f  median %.1f  max %.1f "
            "(%.3f of 60);  interval mean %.2f ms, sd %.2f ms, p95 %.2f ms\n",
            r.min, r.median, r.max, r.median / TARGET_PRESENTS_PER_S, iv.mean, iv.sd, iv.p95);
        state.counters["presents_per_s_min"] = r.min;
        state.counters["presents_per_s_median"] = r.median;
        state.counters["presents_of_target"] = r.median / TARGET_PRESENTS_PER_S;
        state.counters["interval_sd_ms"] = iv.sd;
    }
}

}  // namespace

BENCHMARK(BM_reference_key_to_frame)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_key_to_frame)->ArgName("pace")->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_fast_pace_presents)->Iterations(1)->Unit(benchmark::kSecond);
