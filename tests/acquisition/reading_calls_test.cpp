// What the program tells the PC of its readings: each shown reading with its mode and
// scaled value, each stored one with its index, RECORD's start and stop, the settings.
#include "acquisition/sampling.h"
#include "display/main_screen.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The log is kept apart from the sink because the sink is handed over to the PC, while the test
// still has to read what was heard.
struct heard_calls {
    std::vector<std::string> calls;
};

// Turns each callback into one line of text, so that a single comparison checks order and contents
// together. The time arguments are left out of the text.
struct listening_sink : pc::reading_sink {
    heard_calls* heard;
    explicit listening_sink(heard_calls* h) : heard(h) {}
    void settings_shown(const pc_station_settings& s) override {
        // to_string writes six decimals; the first four characters make 1.500000 into 1.50.
        heard->calls.push_back("settings " + std::to_string(s.port_base) + " " + std::to_string(s.speed) + " " +
                               std::to_string(s.multiplier).substr(0, 4) + " " + s.unit);
    }
    void reading_shown(int value, double scaled, pc_reading_mode mode, uint64_t) override {
        // Indexed by the mode, so the order must follow the values of pc_reading_mode.
        static const char* const names[] = {"live", "record", "playback"};
        heard->calls.push_back(std::string(names[mode]) + " " + std::to_string(value) + " " +
                               std::to_string(scaled).substr(0, 5));
    }
    void recording_started(uint64_t) override { heard->calls.push_back("started"); }
    void recording_stored(int index, int value, uint64_t) override {
        heard->calls.push_back("stored " + std::to_string(index) + " " + std::to_string(value));
    }
    void recording_stopped(int length, uint64_t) override {
        heard->calls.push_back("stopped " + std::to_string(length));
    }
};

TEST(ReadingCalls, LiveRecordAndPlaybackAreToldInOrder) {
    test::start_headless("", true, "file:/dev/null", "sim:ramp");
    heard_calls heard;
    ASSERT_TRUE(pc::add_reading_sink(std::make_unique<listening_sink>(&heard)));
    app_state.port_base = LPT1_BASE;
    app_state.speed = SPEED_SLOW;
    // With this multiplier the scaled value is a tenth of the reading: 2 is told as 0.200 and 4 as
    // 0.400.
    app_state.multiplier = 5.1;
    // This live tick uses up the ramp's 0, so the recording starts with 2.
    sample_tick();  // ramp: 0, 2, 4, ...
    toggle_record();
    sample_tick();
    sample_tick();
    toggle_record();
    toggle_playback();
    sample_tick();
    sample_tick();
    sample_tick();  // the recording is used up: nothing new is shown
    // Each reading is told as stored before it is told as shown, and "stopped" carries the number
    // stored. Starting PLAYBACK adds no line of its own.
    const std::vector<std::string> expected = {
        "live 0 0.000",   "started",   "stored 0 2",       "record 2 0.200",   "stored 1 4",
        "record 4 0.400", "stopped 2", "playback 2 0.200", "playback 4 0.400",
    };
    EXPECT_EQ(heard.calls, expected);
}

TEST(ReadingCalls, TheMainScreenTellsTheSettingsItShows) {
    test::start_headless();
    heard_calls heard;
    ASSERT_TRUE(pc::add_reading_sink(std::make_unique<listening_sink>(&heard)));
    app_state.port_base = LPT2_BASE;
    app_state.speed = SPEED_RECORDER;
    app_state.multiplier = 1.5;
    // Four bytes copy the three characters and the closing zero.
    std::memcpy(app_state.units[2], "mV ", 4);
    app_state.unit_index = 2;
    app_state.display_mode = DISPLAY_READOUT;
    draw_main_screen();
    // 632 is 0x278, the LPT2 base, and 0 is the recorder speed. Counting checks that the line
    // comes exactly once and lets other calls pass.
    EXPECT_EQ(std::count(heard.calls.begin(), heard.calls.end(), "settings 632 0 1.50 mV "), 1);
}

}  // namespace
