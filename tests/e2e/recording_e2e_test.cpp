// A recording's whole road through the built programs: recorded from the simulated card's
// ramp and saved with F2 in one run, loaded with F3 and played with F5 in a second run,
// exported to CSV by quarlen-export and turned back into the same bytes.
#include "display/surface.h"
#include "shell/mazovia_text.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const std::string EXPORT = std::string(QUARLEN_BUILD_DIR) + "/quarlen-export";

// LPT1, strip chart of points, multiplier 1.0, label "mV " selected; the fast pace for
// recording, the slow one (900 ms a pass) for playing. A key script's wait runs on the
// headless clock, which stands still in a fast pass that neither reads the card nor plays
// a sample (PLAYBACK past its end): that is why the second run paces itself.
std::string config(char speed) { return test::config_text().display('2').speed(speed).unit_index('1'); }

std::vector<std::string> run_args(const std::string& dir, const std::string& lpt1, const std::string& script) {
    test::write_file(dir + "/keys.txt", script);
    // clang-format off
    return {"--video", "headless", "--lpt1", lpt1, "--lpt2", "none",
            "--printer", "file:/dev/null", "--keys", dir + "/keys.txt"};
    // clang-format on
}

// Pixels of colour c in a box of a picture, as a mask.
std::vector<bool> mask(const test::picture& p, int l, int t, int r, int b, int c) {
    std::vector<bool> m;
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x) m.push_back(p.at(x, y) == c);
    return m;
}

// The same box with only this text drawn, by the surface, in colour c at (x, y).
std::vector<bool> text_mask(int x, int y, const char* text, int l, int t, int r, int b, int c) {
    clear_screen();
    set_text_align(LEFT_TEXT, CENTER_TEXT);
    set_text(DEFAULT_FONT, 1);
    set_color(c);
    draw_text(x, y, text);
    test::picture p;
    const uint8_t* fb = pc_framebuffer();
    p.pixels.assign(fb, fb + PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT);
    return mask(p, l, t, r, b, c);
}

// The message right of the entry field in the command bar.
std::vector<bool> message_mask(const test::picture& p) { return mask(p, 318, 410, 619, 430, RED); }

// The readings the strip chart shows, column by column from the left: the row of each
// column's black trace pixel, turned back into a reading; columns without one are skipped.
std::vector<int> chart_readings(const test::picture& p) {
    std::vector<int> values;
    for (int x = 266; x <= 592; ++x)
        for (int y = 91; y <= 349; ++y)
            if (p.at(x, y) == BLACK) {
                values.push_back(349 - y);
                break;
            }
    return values;
}

TEST(RecordingRun, RecordSaveLoadPlayExportAndBack) {
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), config('2'));
    test::start_headless();  // the surface in this process draws the expected texts
    const char* done = "Wcisnij dowolny klawisz"_mz;

    // First run: RECORD from the ramp for 2 ms of card time, then save.
    test::run_result first = test::run_quarlen(
        dir.path, run_args(dir.path, "sim:ramp", "F4 wait:2 F4 F2 \"ramp.rec\" Enter shot:saved.png Space F10 \"n\""));
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string bytes = test::read_file(dir.file("ramp.rec"));
    ASSERT_GE(bytes.size(), 10u);
    ASSERT_LE(bytes.size(), 200u);
    for (size_t i = 1; i < bytes.size(); ++i)
        ASSERT_EQ(uint8_t(bytes[i]), uint8_t(uint8_t(bytes[i - 1]) + 2)) << "a ramp without gaps, at " << i;
    test::picture saved = test::load_picture(dir.file("saved.png"));
    ASSERT_TRUE(saved.valid());
    EXPECT_EQ(message_mask(saved), text_mask(400, 420, done, 318, 410, 619, 430, RED));

    // Second run: the card holds 100 still; load the file, play it to its end and 20
    // passes beyond.
    test::write_file(dir.file("QUARLEN.CFG"), config('1'));
    const std::string play_ms = std::to_string((bytes.size() + 20) * 901);
    test::run_result second = test::run_quarlen(
        dir.path,
        run_args(dir.path, "sim:const:100",
                 "F3 \"ramp.rec\" Enter shot:loaded.png Space F5 wait:" + play_ms + " F6 shot:played.png F10 \"n\""));
    ASSERT_EQ(second.status, 0) << second.err;
    test::picture loaded = test::load_picture(dir.file("loaded.png"));
    test::picture played = test::load_picture(dir.file("played.png"));
    ASSERT_TRUE(loaded.valid());
    ASSERT_TRUE(played.valid());
    EXPECT_EQ(message_mask(loaded), text_mask(400, 420, done, 318, 410, 619, 430, RED));

    // The counter shows the played length, the chart the live 100s, then the recording,
    // then its last reading held.
    char counter[8];
    std::snprintf(counter, sizeof counter, "%05d", int(bytes.size()));
    EXPECT_EQ(mask(played, 290, 45, 350, 60, RED), text_mask(300, 53, counter, 290, 45, 350, 60, RED))
        << "counter " << counter;
    std::vector<int> shown = chart_readings(played);
    size_t live = 0;
    while (live < shown.size() && shown[live] == 100) ++live;
    EXPECT_GE(live, 1u);
    ASSERT_GE(shown.size(), live + bytes.size() + 1);
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(shown[live + i], uint8_t(bytes[i])) << i;
    for (size_t i = live + bytes.size(); i < shown.size(); ++i) EXPECT_EQ(shown[i], uint8_t(bytes.back())) << i;

    // The export: every reading with the configuration's multiplier and unit.
    test::run_result csv =
        test::run_binary(EXPORT, dir.path, {"--config", "QUARLEN.CFG", "ramp.rec", "-o", "ramp.csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::string expected = "index,raw,value (mV)\n";
    for (size_t i = 0; i < bytes.size(); ++i) {
        char row[64];
        int raw = uint8_t(bytes[i]);
        int thousandths = (raw * 2000 + 51) / 102;  // raw / 51 rounded; never a tie
        std::snprintf(row, sizeof row, "%zu,%d,%d.%03d\n", i, raw, thousandths / 1000, thousandths % 1000);
        expected += row;
    }
    EXPECT_EQ(test::read_file(dir.file("ramp.csv")), expected);

    test::run_result back = test::run_binary(EXPORT, dir.path, {"--to-recording", "ramp.csv", "-o", "back.rec"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(test::read_file(dir.file("back.rec")), bytes);
}

}  // namespace
