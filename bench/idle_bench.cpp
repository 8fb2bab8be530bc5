// What the station costs while it waits, and how exactly it keeps its pace.
//
// BM_window_wakeups: the station's whole process in a window on a private Xvfb, left
// alone at each pace, seen from /proc: the CPU time of every thread (schedstat's run
// time) and how often each was put on a processor (schedstat's timeslices; voluntary
// context switches beside it), per second, by thread: the program's, the window's, the
// audio device's, the GL rasteriser's and the rest. The recorder pace's figures are given
// as ratios to the targets (0.3 % of a core, 100 wake-ups a second); the reference
// program's own idle figures show what SDL itself costs.
//
// BM_window_key_notice: in this process, how soon a key pressed through XTest ends the
// recorder pace's wait.
//
// BM_window_pacing: in this process, a window PC at the recorder and the slow pace with a
// receiver that notes the real clock's time of every reading: the intervals' median, mean,
// spread and extremes against the 9000 ms and 900 ms the paces are made of.
// QUARLEN_BENCH_PACING_SECONDS sets how long each pace runs (default 95 s and 60 s).
#include "display/main_screen.h"
#include "pc/platform.h"
#include "shell/app_state.h"
#include "shell/lifecycle.h"
#include "station_run.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

namespace {

using bench::spread;

constexpr double TARGET_CPU_PCT = 0.3;
constexpr double TARGET_WAKEUPS_PER_S = 100;

// One thread's counters as /proc shows them.
struct thread_counters {
    std::string name;
    double run_ns = 0;  // schedstat: time on a processor
    double timeslices = 0;  // schedstat: times put on a processor
    double voluntary = 0;  // status: voluntary_ctxt_switches
};

std::map<int, thread_counters> read_threads(pid_t pid) {
    std::map<int, thread_counters> threads;
    std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(base.c_str());
    if (!d) return threads;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        int tid = std::atoi(e->d_name);
        std::string dir = base + "/" + e->d_name;
        thread_counters c;
        std::ifstream comm(dir + "/comm"), sched(dir + "/schedstat"), status(dir + "/status");
        std::getline(comm, c.name);
        if (!(sched >> c.run_ns)) continue;
        double wait_ns = 0;
        sched >> wait_ns >> c.timeslices;
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) c.voluntary = std::atof(line.c_str() + 24);
        threads[tid] = c;
    }
    closedir(d);
    return threads;
}

// The kind of a thread, by its name and its place: the first thread is the program's; the
// window's is found by watch(); SDL names its audio threads; Mesa's software rasteriser
// and its queues come with the GL renderer (and with the window thread's name, or the
// program's, where they set none).
std::string kind_of(int tid, pid_t pid, const thread_counters& c, int window_tid) {
    if (tid == pid) return "main";
    if (tid == window_tid) return "window";
    if (c.name.rfind("SDLAudio", 0) == 0) return "audio";
    // Threads started without a name of their own carry their creator's.
    if (c.name.rfind("llvmpipe", 0) == 0 || c.name.find(':') != std::string::npos || c.name == "quarlen" ||
        c.name == "quarlen-window")
        return "gl";
    return "other";
}

struct idle_figures {
    double cpu_pct = 0, wakeups_per_s = 0, voluntary_per_s = 0;
    std::map<std::string, double> wakeups_by_kind;
};

// Watches the process for seconds, sampling /proc every 100 ms so that threads that come
// and go in between (an audio device opened for a tone) are counted too.
idle_figures watch(pid_t pid, double seconds) {
    std::map<int, thread_counters> first = read_threads(pid), last = first;
    double begin = window_test::seconds_now(), end = begin;
    while ((end = window_test::seconds_now()) - begin < seconds) {
        window_test::sleep_ms(100);
        for (auto& [tid, c] : read_threads(pid)) last[tid] = c;
    }
    double wall = end - begin;
    // The window's thread by its name; in a build that does not name it, the busiest of
    // the program's unnamed threads started before the GL rasteriser's (which the window's
    // thread starts when it makes its renderer).
    int window_tid = 0, first_gl = 1 << 30;
    for (auto& [tid, c] : last) {
        if (c.name == "quarlen-window" && window_tid == 0) window_tid = tid;
        if (c.name.rfind("llvmpipe", 0) == 0 && tid < first_gl) first_gl = tid;
    }
    if (window_tid == 0) {
        double busiest = -1;
        for (auto& [tid, c] : last) {
            if (tid == pid || tid > first_gl || c.name != "quarlen") continue;
            double slices = c.timeslices - (first.count(tid) ? first[tid].timeslices : 0);
            if (slices > busiest) {
                busiest = slices;
                window_tid = tid;
            }
        }
    }
    idle_figures f;
    double run_ns = 0, slices = 0, voluntary = 0;
    for (auto& [tid, c] : last) {
        thread_counters before;
        if (auto it = first.find(tid); it != first.end()) before = it->second;
        double d_slices = c.timeslices - before.timeslices;
        run_ns += c.run_ns - before.run_ns;
        slices += d_slices;
        voluntary += c.voluntary - before.voluntary;
        f.wakeups_by_kind[kind_of(tid, pid, c, window_tid)] += d_slices / wall;
    }
    f.cpu_pct = 100 * run_ns / 1e9 / wall;
    f.wakeups_per_s = slices / wall;
    f.voluntary_per_s = voluntary / wall;
    return f;
}

void report_idle(benchmark::State& state, const std::string& who, const std::vector<idle_figures>& runs,
                 double seconds) {
    std::vector<double> cpu, wakeups, voluntary;
    std::map<std::string, std::vector<double>> by_kind;
    for (const idle_figures& f : runs) {
        cpu.push_back(f.cpu_pct);
        wakeups.push_back(f.wakeups_per_s);
        voluntary.push_back(f.voluntary_per_s);
        for (auto& [k, v] : f.wakeups_by_kind) by_kind[k].push_back(v);
    }
    spread c = bench::spread_of(cpu), w = bench::spread_of(wakeups), v = bench::spread_of(voluntary);
    std::printf(
        "%-26s %zu runs of %.0f s: CPU min %.3f median %.3f %% of a core (%.2f of 0.3 %%); "
        "wake-ups/s min %.1f median %.1f (%.2f of 100), voluntary switches/s median %.1f; by thread:",
        who.c_str(), runs.size(), seconds, c.min, c.median, c.median / TARGET_CPU_PCT, w.min, w.median,
        w.median / TARGET_WAKEUPS_PER_S, v.median);
    for (auto& [k, vals] : by_kind) {
        std::printf(" %s %.1f", k.c_str(), bench::spread_of(vals).median);
        state.counters["wakeups_" + k] = bench::spread_of(vals).median;
    }
    std::printf("\n");
    state.counters["cpu_pct_min"] = c.min;
    state.counters["cpu_pct_median"] = c.median;
    state.counters["cpu_of_target"] = c.median / TARGET_CPU_PCT;
    state.counters["wakeups_per_s_min"] = w.min;
    state.counters["wakeups_per_s_median"] = w.median;
    state.counters["wakeups_of_target"] = w.median / TARGET_WAKEUPS_PER_S;
}

// Five runs at the pace; each starts the station afresh, lets it settle and watches it
// (recorder 20 s, so that each run holds two readings; slow 10 s; fast 5 s).
void BM_window_wakeups(benchmark::State& state) {
    const int speed = int(state.range(0));
    const double seconds[] = {20, 10, 5};
    for (auto _ : state) {
        std::vector<idle_figures> runs;
        for (int run = 0; run < 5; ++run) {
            bench::x_server();
            bench::x_probe x;
            auto p = bench::start_station(x, speed, 2000);
            if (!p->ok()) {
                state.SkipWithError("the station's window did not appear");
                return;
            }
            runs.push_back(watch(p->pid(), seconds[speed]));
        }
        report_idle(state, std::string("station ") + bench::pace_name(speed) + " pace,", runs, seconds[speed]);
    }
}

void BM_reference_wakeups(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<idle_figures> runs;
        for (int run = 0; run < 5; ++run) {
            bench::x_server();
            bench::x_probe x;
            auto p = bench::start_window_program(x, QUARLEN_REFERENCE_BINARY, {}, "QUARLEN reference", 1000);
            if (!p->ok()) {
                state.SkipWithError("the reference program's window did not appear");
                return;
            }
            runs.push_back(watch(p->pid(), 10));
        }
        report_idle(state, "reference (plain SDL2),", runs, 10);
    }
}

// ---- pacing, in this process ------------------------------------------------------------

// Notes the PC clock's time of every reading the displays are given.
struct reading_times final : pc::reading_sink {
    std::vector<uint64_t>* at;
    explicit reading_times(std::vector<uint64_t>* a) : at(a) {}
    void reading_shown(int, double, pc_reading_mode, uint64_t now_us) override { at->push_back(now_us); }
};

// The station as start-up leaves it, in a window on the private Xvfb (whose keyboard
// nobody types on), on the line chart at the pace given.
void start_window_station(int speed, std::vector<uint64_t>* times) {
    bench::x_server();
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    pc::options o;
    o.video = "window";
    o.scale = 1;
    o.lpt1 = "sim:wave";
    o.lpt2 = "none";
    o.printer = "file:/dev/null";
    o.date = "2001-05-07";
    std::string error;
    if (!pc::bind(o, error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        std::exit(1);
    }
    pc::add_reading_sink(std::make_unique<reading_times>(times));
    reset_app_state();
    app_state.port_base = LPT1_BASE;
    app_state.display_mode = DISPLAY_CHART;
    app_state.chart_kind = CHART_LINES;
    app_state.speed = static_cast<int16_t>(speed);
    app_state.multiplier = 1.0;
    const char* units[UNIT_COUNT] = {"V  ", "mV ", "A  ", "mA ", "  C"};
    for (int i = 0; i < UNIT_COUNT; ++i) std::memcpy(app_state.units[i], units[i], UNIT_LENGTH + 1);
    start_graphics();
    draw_main_screen();
}

void BM_window_pacing(benchmark::State& state) {
    const int speed = int(state.range(0));
    const double nominal_ms = speed == SPEED_RECORDER ? 9000 : 900;
    double seconds = speed == SPEED_RECORDER ? 95 : 60;
    if (const char* s = std::getenv("QUARLEN_BENCH_PACING_SECONDS"); s && std::atof(s) > 0) seconds = std::atof(s);
    for (auto _ : state) {
        std::vector<uint64_t> times;
        start_window_station(speed, &times);
        double begin = window_test::seconds_now();
        times.clear();  // from the first reading the loop itself takes
        while (window_test::seconds_now() - begin < seconds) main_loop_pass();
        pc::unbind();
        std::vector<double> intervals;
        for (size_t i = 1; i < times.size(); ++i) intervals.push_back((times[i] - times[i - 1]) / 1000.0);
        spread s = bench::spread_of(intervals);
        std::printf(
            "pacing %-8s %zu intervals over %.0f s: median %.3f ms (%.6f of %.0f), mean %.3f, sd %.3f, "
            "min %.3f, max %.3f ms\n",
            bench::pace_name(speed), s.n, seconds, s.median, s.median / nominal_ms, nominal_ms, s.mean, s.sd, s.min,
            s.max);
        state.counters["intervals"] = double(s.n);
        state.counters["median_ms"] = s.median;
        state.counters["mean_ms"] = s.mean;
        state.counters["sd_ms"] = s.sd;
        state.counters["max_ms"] = s.max;
    }
}

// How soon the program notices a key in the recorder pace's 9-second wait: a thread
// presses a key through XTest at a random moment, and the wait returns; the time between
// the two, over 24 presses, against the 1 ms a key test before every 1-ms delay allows.
void BM_window_key_notice(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint64_t> times;
        start_window_station(SPEED_RECORDER, &times);
        bench::x_probe x;
        unsigned long window = x.find_window("QUARLEN", 20);
        if (!window || !x.focus(window)) {
            pc::unbind();
            state.SkipWithError("the window did not appear");
            return;
        }
        std::vector<double> ms;
        std::atomic<double> pressed_at{0};
        std::atomic<bool> done{false};
        std::thread presser([&] {
            std::mt19937 rng(5);
            std::uniform_int_distribution<int> pause_ms(100, 300);
            while (!done.load()) {
                window_test::sleep_ms(pause_ms(rng));
                if (pressed_at.load() != 0) continue;  // the last press is not taken yet
                pressed_at.store(window_test::seconds_now());
                x.tap("F6");  // F6 does nothing in the main loop
            }
        });
        while (ms.size() < 24) {
            bool key = pc_wait_for_key(9000);
            double now = window_test::seconds_now();
            if (!key) continue;
            ms.push_back(1000 * (now - pressed_at.load()));
            while (pc_key_waiting()) pc_read_key();
            pressed_at.store(0);
        }
        done.store(true);
        presser.join();
        pc::unbind();
        spread s = bench::spread_of(ms);
        std::printf(
            "key noticed in the recorder wait over %zu presses: min %.3f  median %.3f  p95 %.3f  max %.3f ms "
            "(median %.2f of 1 ms)\n",
            s.n, s.min, s.median, s.p95, s.max, s.median);
        state.counters["min_ms"] = s.min;
        state.counters["median_ms"] = s.median;
        state.counters["p95_ms"] = s.p95;
        state.counters["max_ms"] = s.max;
    }
}

}  // namespace

BENCHMARK(BM_window_key_notice)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_reference_wakeups)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_window_wakeups)->ArgName("pace")->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_window_pacing)->ArgName("pace")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
