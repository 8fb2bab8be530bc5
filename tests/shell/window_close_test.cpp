// The window closed while a menu, dialog or message has the keyboard: every one of them
// is left as Esc leaves it, the main loop then ends as on F10, and nothing the operator
// set or recorded is lost on the way.
#include "display/main_screen.h"
#include "shell/app_state.h"
#include "shell/lifecycle.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

enum : uint8_t { EXT = 0, F1 = 59, F2, F3, F4, F5, F8 = 66 };

struct modal_case {
    const char* state;
    int16_t display;
    std::vector<uint8_t> keys;
    double multiplier = 2.5;  // each step of the editor counts at once
};

TEST(WindowClose, EveryModalStateIsLeftAndTheLoopEndsAsOnF10LosingNothing) {
    const modal_case cases[] = {
        {"configuration menu", DISPLAY_READOUT, {EXT, F1}},
        {"port picker", DISPLAY_READOUT, {EXT, F1, EXT, F1}},
        {"display picker", DISPLAY_READOUT, {EXT, F1, EXT, F2}},
        {"multiplier editor", DISPLAY_READOUT, {EXT, F1, EXT, F3, '+'}, 2.6},
        {"unit picker", DISPLAY_READOUT, {EXT, F1, EXT, F4}},
        {"unit editor", DISPLAY_READOUT, {EXT, F1, EXT, F4, EXT, F2, 'k'}},
        {"speed picker", DISPLAY_READOUT, {EXT, F1, EXT, F5}},
        {"save prompt", DISPLAY_READOUT, {EXT, F2, 'a'}},
        {"message after the save", DISPLAY_READOUT, {EXT, F2, 'a', 13}},
        {"load prompt", DISPLAY_READOUT, {EXT, F3}},
        {"print refusal", DISPLAY_GAUGE, {EXT, F8}},
        {"print menu", DISPLAY_CHART, {EXT, F8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        test::temp_dir dir;
        char old_cwd[4096];
        ASSERT_TRUE(getcwd(old_cwd, sizeof old_cwd));
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        test::start_headless();
        std::string error;
        pc::set_port(1, pc::make_port(1, "sim:ramp", error));
        app_state.port_base = LPT1_BASE;
        app_state.display_mode = c.display;
        app_state.chart_kind = CHART_POINTS;
        app_state.speed = SPEED_FAST;
        app_state.multiplier = 2.5;
        for (auto& u : app_state.units) std::snprintf(u, sizeof u, "mV ");
        app_state.unit_index = 3;
        // RECORD runs for 20 readings before the state is entered. The read after the codes
        // that lead into the modal state is the one the window's closing wakes: it asks the
        // PC to close and answers Esc, as the window does.
        test::queued_keys* keys = test::set_key_codes({EXT, F4});
        bool closed = false;
        keys->after_last = [&closed]() -> uint8_t {
            if (closed) {
                ADD_FAILURE() << "a key was read from the source after the window closed";
                pc_end_program(3);
            }
            closed = true;
            pc::request_close();
            return 27;
        };
        draw_main_screen();
        for (int i = 0; i < 21; ++i) ASSERT_TRUE(main_loop_pass());
        ASSERT_EQ(app_state.recording, 1);
        const int16_t recorded = app_state.sample_index;
        keys->codes.insert(keys->codes.end(), c.keys.begin(), c.keys.end());

        int passes = 0;
        while (main_loop_pass() && ++passes < 10) {
        }
        EXPECT_LT(passes, 10) << "the loop did not end after the window closed";
        EXPECT_TRUE(closed);
        EXPECT_EQ(app_state.recording, 1);
        EXPECT_GE(app_state.sample_index, recorded);
        EXPECT_DOUBLE_EQ(app_state.multiplier, c.multiplier);
        EXPECT_EQ(app_state.display_mode, c.display);
        EXPECT_EQ(app_state.speed, SPEED_FAST);
        EXPECT_EQ(app_state.port_base, LPT1_BASE);
        EXPECT_STREQ(app_state.units[1], "mV ");
        ASSERT_EQ(chdir(old_cwd), 0);
    }
}

}  // namespace
