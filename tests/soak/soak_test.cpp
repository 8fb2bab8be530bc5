// A long run of the station on the virtual clock: a day at the recorder pace, then a
// million readings at the fast pace, with every display, RECORD and PLAYBACK switched
// many times and the menus opened between. Nothing may be allocated once the station
// has started, the recording's counters and the chart column stay in their bounds, and
// the fixed places of the screen are as the layout draws them at the end.
#include "display/main_screen.h"
#include "display/surface.h"
#include "shell/app_state.h"
#include "shell/lifecycle.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes its allocator holds.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Every allocation through operator new is counted while the soak measures.
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The pair of the operator new above: its blocks come from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using test::pixel;

constexpr uint64_t DAY_US = 24ull * 60 * 60 * 1000 * 1000;
constexpr long FAST_READINGS = 1000000;

// Bytes the C allocator holds for the program: malloc, fopen and operator new alike.
size_t bytes_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// Keys planned before the run, each offered at a time counted from the start of its
// phase; a phase's keys are handed to the keyboard when the test starts that phase, into
// room reserved beforehand, so neither that nor reading allocates.
struct planned_key {
    uint64_t after_us;
    uint8_t code;
};
using phase_plan = std::vector<planned_key>;

void start_phase(test::queued_keys& keys, const phase_plan& plan) {
    const uint64_t start = pc::now_us();
    for (const planned_key& k : plan) keys.offer_at(start + k.after_us, k.code);
}

enum : uint8_t { EXT = 0, F1 = 59, F2, F3, F4, F5, F6, F7, F8, F9, F10, UP = 72, ESC = 27 };

// What the operator does between readings: each entry one sequence of keys.
std::vector<std::vector<uint8_t>> operator_actions() {
    std::vector<std::vector<uint8_t>> a;
    for (uint8_t display : {F1, F2, F3, F4}) {
        // clang-format off
        a.push_back({EXT, F4});                                     // RECORD on
        a.push_back({EXT, F1, EXT, F2, EXT, display, ESC});         // another display
        a.push_back({EXT, F4});                                     // RECORD off
        a.push_back({EXT, F5});                                     // PLAYBACK on
        a.push_back({EXT, F4});                                     // refused while playing
        a.push_back({EXT, F8, ESC});                                // print menu or refusal
        a.push_back({EXT, F1, EXT, F3, '+', '+', '+', '-', ESC, ESC});  // multiplier
        a.push_back({EXT, F5});                                     // PLAYBACK off
        a.push_back({EXT, F5});                                     // PLAYBACK on again
        a.push_back({EXT, F1, EXT, F4, EXT, uint8_t(F1 + display - F1), 'm', 'V', 'x', ESC});  // unit
        a.push_back({EXT, F6, 'q', ESC, EXT, UP, EXT, F9, EXT, F7});   // keys the loop ignores
        a.push_back({EXT, F1, EXT, F3, '-', '-', '-', '+', ESC, ESC});
        a.push_back({EXT, F5});                                     // PLAYBACK off
        a.push_back({EXT, F1, EXT, F1, EXT, F2, ESC});              // LPT2: no converter there
        a.push_back({EXT, F1, EXT, F1, EXT, F1, ESC});              // back to LPT1
        // clang-format on
    }
    return a;
}

void plan(phase_plan& keys, uint64_t every_us, uint64_t until_us, const std::vector<std::vector<uint8_t>>& actions) {
    size_t i = 0;
    for (uint64_t at = every_us; at < until_us; at += every_us, ++i)
        for (uint8_t code : actions[i % actions.size()]) keys.push_back({at, code});
}

struct bounds_watch {
    long passes = 0, out_of_bounds = 0, both_modes = 0;
    int16_t min_chart_x = 32767, max_chart_x = -1;
    void check() {
        ++passes;
        const auto& s = app_state;
        if (s.chart_x < 267 || s.chart_x > 593 || s.sample_index < 0 || s.sample_index > SAMPLE_CAPACITY ||
            s.playback_length < 0 || s.playback_length > SAMPLE_CAPACITY || s.value < 0 || s.value > 255)
            ++out_of_bounds;
        if (s.recording && s.playing) ++both_modes;
        if (s.chart_x < min_chart_x) min_chart_x = s.chart_x;
        if (s.chart_x > max_chart_x) max_chart_x = s.chart_x;
    }
};

TEST(Soak, ADayAtTheRecorderPaceAndAMillionFastReadingsAllocateNothing) {
    test::start_headless("", true, "file:/dev/null", "sim:wave");
    app_state.port_base = LPT1_BASE;
    app_state.display_mode = DISPLAY_CHART;
    app_state.chart_kind = CHART_LINES;
    app_state.speed = SPEED_RECORDER;
    app_state.multiplier = 1.0;
    for (auto& u : app_state.units) std::snprintf(u, sizeof u, "V  ");

    const auto actions = operator_actions();
    // A day at 9 s a reading, an action every 13 minutes; then the fast pace is chosen
    // and an action comes every 20 ms of virtual time (some 700 readings apart).
    phase_plan day, fast;
    plan(day, 13 * 60 * 1000 * 1000ull, DAY_US, actions);
    for (uint8_t code : {EXT, F1, EXT, F5, EXT, F3, ESC}) fast.push_back({0, code});
    plan(fast, 20 * 1000, 60ull * 1000 * 1000, actions);
    test::queued_keys& keys = *test::set_key_codes({});
    keys.codes.reserve(day.size() + fast.size());
    keys.offered_us.reserve(day.size() + fast.size());

    draw_main_screen();
    ASSERT_TRUE(main_loop_pass());  // the first pass brings in whatever the C library sets up once

    const size_t start_bytes = bytes_in_use();
    counting = true;
    bounds_watch watch;
    const uint64_t day_start = pc::now_us();
    start_phase(keys, day);
    while (pc::now_us() - day_start < DAY_US) {
        ASSERT_TRUE(main_loop_pass());
        watch.check();
    }
    const long slow_passes = watch.passes;
    start_phase(keys, fast);
    long fast_passes = 0;
    while (fast_passes < FAST_READINGS + 50) {  // the speed picker's pass and a few more
        ASSERT_TRUE(main_loop_pass());
        watch.check();
        if (app_state.speed == SPEED_FAST) ++fast_passes;
    }
    counting = false;
    const size_t end_bytes = bytes_in_use();

    std::printf(
        "soak: %ld passes at the recorder pace over %.1f h, %ld at the fast pace; "
        "%zu of %zu planned keys taken; %zu bytes in use at start, %zu at the end\n",
        slow_passes, DAY_US / 3.6e9, fast_passes, keys.next, day.size() + fast.size(), start_bytes, end_bytes);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_LE(end_bytes, start_bytes);
    EXPECT_EQ(watch.out_of_bounds, 0);
    EXPECT_EQ(watch.both_modes, 0);
    EXPECT_GE(slow_passes, 9000);  // a reading every 9 s, a key now and then cutting a wait short
    EXPECT_EQ(app_state.speed, SPEED_FAST);
    EXPECT_EQ(watch.min_chart_x, 267);
    EXPECT_EQ(watch.max_chart_x, 593);
    EXPECT_GT(keys.next, (day.size() + fast.size()) / 2) << "the operator's actions did not reach the station";

    // The fixed places of the layout, untouched by any display, menu or mode.
    struct probe {
        int x, y, colour;
    };
    const probe probes[] = {
        {1, 1, MAGENTA},       {3, 3, YELLOW},        {635, 30, YELLOW},     {639, 479, MAGENTA},
        {29, 300, LIGHTCYAN},  {31, 300, LIGHTCYAN},  {600, 49, LIGHTCYAN},  {621, 200, LIGHTCYAN},
        {400, 381, LIGHTCYAN}, {230, 300, LIGHTCYAN}, {130, 251, LIGHTCYAN}, {49, 320, DARKGRAY},
        {201, 320, WHITE},     {42, 150, DARKGRAY},   {220, 150, WHITE},     {45, 205, LIGHTRED},
        {31, 449, LIGHTGRAY},  {609, 475, LIGHTGRAY}, {40, 452, CYAN},       {150, 452, CYAN},
        {356, 452, CYAN},      {425, 452, CYAN},      {90, 462, DARKGRAY},   {135, 462, WHITE},
        {505, 462, DARKGRAY},  {600, 462, WHITE},     {20, 400, WHITE},      {620, 440, WHITE},
        {25, 436, LIGHTGRAY},  {615, 404, LIGHTGRAY},
    };
    for (const probe& p : probes) EXPECT_EQ(pixel(p.x, p.y), p.colour) << "at (" << p.x << ", " << p.y << ")";
}

}  // namespace
