// RECORD and PLAYBACK driven by F4 and F5 through the main loop.
#include "shell/app_state.h"
#include "shell/lifecycle.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

namespace {

void start_fast_with_ramp() {
    test::start_headless("", true, "file:/dev/null", "sim:ramp");
    app_state.port_base = LPT1_BASE;
    app_state.speed = SPEED_FAST;
    app_state.display_mode = DISPLAY_READOUT;
    app_state.chart_kind = CHART_POINTS;
    app_state.multiplier = 1.0;
    app_state.chart_x = 267;
}

}  // namespace

TEST(RecordThroughMainLoop, F4TwiceStoresExactlyOneSample) {
    start_fast_with_ramp();
    test::set_key_codes({0, 62, 0, 62});
    ASSERT_TRUE(main_loop_pass());  // F4: RECORD on, then this pass's reading is stored
    ASSERT_TRUE(main_loop_pass());  // F4: RECORD off before the reading
    EXPECT_EQ(app_state.recording, 0);
    EXPECT_EQ(app_state.playback_length, 1);
    EXPECT_EQ(app_state.samples[0], 0);
}

TEST(RecordThroughMainLoop, RecordThenPlayBackReplaysTheReadingsInOrder) {
    start_fast_with_ramp();
    test::set_key_codes({0, 62});
    ASSERT_TRUE(main_loop_pass());
    for (int i = 0; i < 29; ++i) ASSERT_TRUE(main_loop_pass());
    test::set_key_codes({0, 62, 0, 63});
    ASSERT_TRUE(main_loop_pass());  // F4 off: 30 stored
    ASSERT_EQ(app_state.playback_length, 30);
    ASSERT_TRUE(main_loop_pass());  // F5 on, first sample played
    EXPECT_EQ(app_state.playing, 1);
    for (int i = 1; i < 35; ++i) {
        ASSERT_TRUE(main_loop_pass());
        EXPECT_EQ(app_state.value, 2 * std::min(i, 29)) << "pass " << i;
    }
}
