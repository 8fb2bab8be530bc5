// The cost of one reading: the protocol over an in-memory port and over the simulated
// card, and whole passes of sample_tick with RECORD on. A real ISA port cycle takes about
// 1 us, so the 25 accesses of a reading set a 25 us floor the program's own work should
// stay far below. Every benchmark also counts heap allocations per reading (there must
// be none).
#include "acquisition/converter_link.h"
#include "acquisition/sampling.h"
#include "display/chart.h"
#include "display/main_screen.h"
#include "display/surface.h"
#include "pc/journal/journal.h"
#include "pc/platform.h"
#include "shell/app_state.h"

#include "support/headless_pc.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

// Counting replacements of the global allocator; malloc and free pair up here, which
// GCC cannot see across the replacement.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A port that answers every status read with the same byte.
struct memory_port final : pc::port_device {
    uint8_t data = 0;
    uint8_t status = 0x40;
    void out(int, uint8_t v) override { data = v; }
    uint8_t in(int reg) override { return reg == 0 ? data : status; }
};

void bind_headless(const char* lpt1) {
    test::start_headless("", true, "file:/dev/null", lpt1);
    app_state.port_base = LPT1_BASE;
    set_text_align(LEFT_TEXT, CENTER_TEXT);
}

void count_allocations(benchmark::State& state, long before) {
    state.counters["allocs/reading"] =
        benchmark::Counter(static_cast<double>(allocations - before) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}

void BM_AcquireSampleMemoryPort(benchmark::State& state) {
    bind_headless("none");
    pc::set_port(1, std::make_unique<memory_port>());
    const long before = allocations;
    for (auto _ : state) {
        acquire_sample();
        benchmark::DoNotOptimize(app_state.value);
    }
    count_allocations(state, before);
}
BENCHMARK(BM_AcquireSampleMemoryPort);

void BM_AcquireSampleSimCard(benchmark::State& state) {
    bind_headless("sim:wave");
    const long before = allocations;
    for (auto _ : state) {
        acquire_sample();
        benchmark::DoNotOptimize(app_state.value);
    }
    count_allocations(state, before);
}
BENCHMARK(BM_AcquireSampleSimCard);

// The simulated card as a window run sees it: on the real clock every access takes one
// ISA bus cycle, so 10000 readings take about a quarter of a second, as on a real port.
void BM_TenThousandReadingsSimCardRealClock(benchmark::State& state) {
    bind_headless("sim:sine:2000");
    pc::set_clock(pc::make_real_clock());
    for (auto _ : state) {
        for (int i = 0; i < SAMPLE_CAPACITY; ++i) acquire_sample();
        benchmark::DoNotOptimize(app_state.value);
    }
    state.SetItemsProcessed(state.iterations() * SAMPLE_CAPACITY);
}
BENCHMARK(BM_TenThousandReadingsSimCardRealClock)->Unit(benchmark::kMillisecond)->UseRealTime();

// RECORD at the fast pace: every reading stored, the counter drawn every 20th. The
// buffer is rewound when full so that every pass stores.
void BM_SampleTickRecording(benchmark::State& state) {
    bind_headless("sim:ramp");
    app_state.speed = static_cast<int16_t>(state.range(0));
    toggle_record();
    const long before = allocations;
    for (auto _ : state) {
        if (app_state.sample_index == SAMPLE_CAPACITY) app_state.sample_index = 0;
        sample_tick();
    }
    count_allocations(state, before);
}
BENCHMARK(BM_SampleTickRecording)->Arg(SPEED_FAST)->Arg(SPEED_SLOW);

// A port that takes the time of a real one: each access waits about 1 us, as a cycle on
// the ISA bus does (and as a simulated card does in a window run).
struct isa_timed_port final : pc::port_device {
    std::unique_ptr<pc::port_device> inner;
    explicit isa_timed_port(std::unique_ptr<pc::port_device> p) : inner(std::move(p)) {}
    static void bus_cycle() {
        timespec start{}, now{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        do clock_gettime(CLOCK_MONOTONIC, &now);
        while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 1000);
    }
    void out(int reg, uint8_t v) override {
        bus_cycle();
        inner->out(reg, v);
    }
    uint8_t in(int reg) override {
        bus_cycle();
        return inner->in(reg);
    }
};

// The fast pace with RECORD on, as the main loop runs it (a reading, then the readout
// redrawn), without (journal:0) and with (journal:1) the journal of the recording in a
// folder on the disk; on the simulated card alone (port:0), and with the card taking a
// real port's time (port:1), which sets the real fast pace. Each 10000 readings RECORD
// stops and starts again outside the timing, where the writer catches up, so every timed
// pass runs beside a writer that is really writing.
void BM_FastPaceRecording(benchmark::State& state) {
    bind_headless("sim:ramp");
    if (state.range(1)) {
        std::string error;
        pc::set_port(1, std::make_unique<isa_timed_port>(pc::make_port(1, "sim:ramp", error)));
    }
    test::temp_dir dir;
    pc::journal* journal = nullptr;
    if (state.range(0)) {
        auto sink = pc::make_journal(dir.path, true);
        journal = sink.get();
        pc::add_reading_sink(std::move(sink));
    }
    draw_main_screen();
    app_state.speed = SPEED_FAST;
    toggle_record();
    if (journal) journal->wait_written(10000);
    const long before = allocations;
    for (auto _ : state) {
        if (app_state.sample_index == SAMPLE_CAPACITY) {
            state.PauseTiming();
            toggle_record();
            toggle_record();
            if (journal) journal->wait_written(10000);
            state.ResumeTiming();
        }
        sample_tick();
        show_value();
    }
    count_allocations(state, before);
    pc::unbind();  // the journal ends before its folder goes
}
BENCHMARK(BM_FastPaceRecording)->ArgNames({"journal", "port"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

}  // namespace
