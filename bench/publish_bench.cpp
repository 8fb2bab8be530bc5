// Fast-pace readings per second with --publish: without publishing, publishing to a live
// broker, and publishing to a broker that stopped answering (SIGSTOP: its connection stays
// open and nothing is acknowledged, so the publisher's window fills and then its queue
// drops its oldest). The three should be within a few per cent of each other: the
// program's thread only adds each reading to the open batch and, every 50 ms of the PC's
// clock, puts one message into the queue. A private mosquitto on a free loopback port.
//
// The headless clock does not wait, so this measures the program's own work per
// reading (the ramp redraws the readout every time), the hardest case for the publisher's share.
#include "acquisition/sampling.h"
#include "display/chart.h"
#include "display/main_screen.h"
#include "pc/mqtt/publisher.h"
#include "pc/platform.h"
#include "shell/app_state.h"

#include "support/headless_pc.h"
#include "support/mosquitto_broker.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

enum publishing { NONE = 0, LIVE_BROKER = 1, STOPPED_BROKER = 2 };

test::mosquitto_broker& broker() {
    static test::mosquitto_broker b;
    static const bool started = b.start();
    if (!started) std::fprintf(stderr, "bench: mosquitto did not start: %s\n", b.error.c_str());
    return b;
}

void BM_FastPaceReadings(benchmark::State& state) {
    const auto mode = publishing(state.range(0));
    test::start_headless("", true, "file:/dev/null", "sim:ramp");
    pc::mqtt::publisher* watched = nullptr;
    if (mode != NONE) {
        pc::mqtt::target t;
        bool in_url = false;
        std::string error;
        pc::mqtt::parse_url("mqtt://127.0.0.1:" + std::to_string(broker().port) + "/bench/fast", t, in_url, error);
        // A small queue, so the stopped broker's run spends most of its time dropping.
        if (mode == STOPPED_BROKER) t.queue = 100;
        auto p = pc::mqtt::make_publisher(t, true, pc::now_us(), error, [](const std::string&) {});
        watched = p.get();
        pc::add_reading_sink(std::move(p));
    }
    app_state.port_base = LPT1_BASE;
    app_state.speed = SPEED_FAST;
    app_state.display_mode = DISPLAY_READOUT;  // redrawn at every reading of the ramp
    app_state.multiplier = 1.0;
    std::memcpy(app_state.units[0], "V  ", 4);
    draw_main_screen();
    if (watched) {
        for (int i = 0; i < 500 && !watched->counts().connected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (mode == STOPPED_BROKER) broker().pause();
    }
    for (auto _ : state) {
        sample_tick();
        show_value();
    }
    state.SetItemsProcessed(state.iterations());
    if (watched) {
        const pc::mqtt::publisher_counts c = watched->counts();
        state.counters["messages"] = double(c.messages);
        state.counters["delivered"] = double(c.delivered);
        state.counters["dropped"] = double(c.dropped);
    }
    if (mode == STOPPED_BROKER) {
        // A paused broker takes no goodbye; the end waits its 2 s at most, outside the timing.
        pc::unbind();
        broker().resume();
    } else {
        pc::unbind();
    }
}
BENCHMARK(BM_FastPaceReadings)->Arg(NONE)->Arg(LIVE_BROKER)->Arg(STOPPED_BROKER)->MinTime(2.0)->UseRealTime();

}  // namespace

namespace {

// The publisher's share alone: one reading_shown call at the fast pace on the program's
// thread (a message into the queue every 50 ms of the clock moved here by 26 us a
// reading, as the ISA bus would). Compare with the whole reading above.
void BM_PublisherShareOfAReading(benchmark::State& state) {
    test::start_headless("", false, "file:/dev/null", "none");
    pc::mqtt::target t;
    bool in_url = false;
    std::string error;
    pc::mqtt::parse_url("mqtt://127.0.0.1:" + std::to_string(broker().port) + "/bench/share", t, in_url, error);
    auto p = pc::mqtt::make_publisher(t, true, 0, error, [](const std::string&) {});
    pc_station_settings s{0x378, SPEED_FAST, 1.0, "V  "};
    p->settings_shown(s);
    uint64_t now = 0;
    int value = 0;
    for (auto _ : state) {
        p->reading_shown(value, value / 51.0, PC_READING_LIVE, now);
        now += 26;
        value = (value + 2) & 0xFE;
    }
    state.SetItemsProcessed(state.iterations());
    p->finish();
    pc::unbind();
}
BENCHMARK(BM_PublisherShareOfAReading);

}  // namespace
