// The cost of one reading: the protocol over an in-memory port and over the simulated
// card, and whole passes of sample_tick with RECORD on. A real ISA port cycle takes about
// 1 us, so the 25 accesses of a reading set a 25 us floor the program's own work should
// stay far below. Every benchmark also counts heap allocations per reading (there must
// be none).
#include "acquisition/converter_link.h"
#include "acquisition/sampling.h"
#include "display/surface.h"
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

}  // namespace
