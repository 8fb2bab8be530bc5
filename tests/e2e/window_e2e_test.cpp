// The station binary in a real window on a private X server: keys typed into the
// window with xdotool, the window's pixels compared with the headless screenshot of
// the same keys, the configuration written at exit through the window's keys.
#include "e2e/window_xvfb.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace window_test;

// LPT1, readout, line chart, slow pace, multiplier 1.0, units V mV A mA C, the first.
const std::string CONFIG = test::config_text().chart('2').speed('1').units("V  ", "mV ", "A  ", "mA ", "  C");

const std::vector<std::string> PC_ARGS = {"--lpt1", "sim:const:100", "--lpt2", "none",
                                          "--printer", "file:/dev/null", "--date", "2001-05-07"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

bool tools_present() {
    return have_program("Xvfb") && have_program("xdotool") && have_program("xwd");
}

// Pixels of the window that differ from the picture; the first one in first_x/first_y.
int count_differences(const capture& shot, const test::picture& expected, int* first_x, int* first_y) {
    int differ = 0;
    for (int y = 0; y < PC_SCREEN_HEIGHT; ++y)
        for (int x = 0; x < PC_SCREEN_WIDTH; ++x)
            if (shot.at(x, y) != expected.at(x, y)) {
                if (differ++ == 0) {
                    *first_x = x;
                    *first_y = y;
                }
            }
    return differ;
}

// Leaves test-dumps/NAME-{actual,expected,diff}.png for a failed comparison.
void dump_pictures(const std::string& name, const capture& shot, const test::picture& expected) {
    std::string dir = std::string(QUARLEN_SOURCE_DIR) + "/test-dumps";
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> actual(size_t(PC_SCREEN_WIDTH) * PC_SCREEN_HEIGHT), diff(actual.size());
    for (int y = 0; y < PC_SCREEN_HEIGHT; ++y)
        for (int x = 0; x < PC_SCREEN_WIDTH; ++x) {
            size_t i = size_t(y) * PC_SCREEN_WIDTH + x;
            int a = shot.at(x, y);
            actual[i] = uint8_t(a < 0 ? 13 : a);  // off-palette colours show magenta
            diff[i] = a == expected.at(x, y) ? 0 : 15;
        }
    pc::write_screenshot(dir + "/" + name + "-actual.png", actual.data());
    pc::write_screenshot(dir + "/" + name + "-expected.png", expected.pixels.data());
    pc::write_screenshot(dir + "/" + name + "-diff.png", diff.data());
}

// The screen as a headless run of the key script on the same PC leaves it.
test::picture headless_picture(const std::string& script) {
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    test::write_file(dir.file("keys.txt"), script);
    test::run_result r = test::run_quarlen(
        dir.path,
        with(PC_ARGS, {"--video", "headless", "--keys", dir.file("keys.txt"), "--screenshot", dir.file("shot.png")}));
    EXPECT_EQ(r.status, 0) << r.err;
    return test::load_picture(dir.file("shot.png"));
}

// The ASan runtime's options for a window run: the X11 and D-Bus libraries that SDL
// loads report blocks of their own as leaked once SDL has unloaded them; the window's
// own code is checked for leaks by the in-process tests on SDL's dummy driver.
std::string sanitizer_setting() {
    std::string asan = "ASAN_OPTIONS=";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(given) + ":";
    return asan + "detect_leaks=0";
}

// Captures the window until it shows the picture (keys take effect as the program reads
// them) or 20 s have passed; true when it matched, else the difference is reported and
// left in test-dumps/.
bool window_shows(unsigned long window, const test::picture& expected, const std::string& name) {
    capture shot;
    int differ = -1, first_x = 0, first_y = 0;
    for (double give_up = seconds_now() + 20; seconds_now() < give_up; sleep_ms(100)) {
        shot = capture_window(window);
        if (shot.width != PC_SCREEN_WIDTH || shot.height != PC_SCREEN_HEIGHT) continue;
        differ = count_differences(shot, expected, &first_x, &first_y);
        if (differ == 0) return true;
    }
    if (shot.width != PC_SCREEN_WIDTH || shot.height != PC_SCREEN_HEIGHT) {
        ADD_FAILURE() << "the window is " << shot.width << "x" << shot.height;
        return false;
    }
    dump_pictures(name, shot, expected);
    ADD_FAILURE() << differ << " pixels differ, the first at (" << first_x << ", " << first_y << "): window "
                  << shot.at(first_x, first_y) << ", headless " << expected.at(first_x, first_y);
    return false;
}

}  // namespace

TEST(WindowRun, KeysTypedIntoTheWindowMatchHeadlessPixelsAndWriteTheConfiguration) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool or xwd missing";
    // F8 is refused on the readout and waits for a key; then the configuration menu:
    // fast pace, the multiplier two steps up, unit label 2 retyped as "kV" and selected.
    const std::string typed = "F8 x F1 F5 F3 F3 plus plus Escape F4 F2 k V Return Escape";
    test::picture expected =
        headless_picture("F8 \"x\" F1 F5 F3 F3 \"++\" Esc F4 F2 \"kV\" Enter Esc F10 \"n\"");
    ASSERT_TRUE(expected.valid());

    xvfb server;
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    background_run station(QUARLEN_BINARY, dir.path, with(PC_ARGS, {"--video", "window", "--scale", "1"}),
                           {sanitizer_setting()});
    unsigned long window = find_station_window();
    ASSERT_NE(window, 0u) << test::read_file(station.err_path);
    ASSERT_TRUE(send_keys(window, typed));
    EXPECT_TRUE(window_shows(window, expected, "WindowRun"));

    ASSERT_TRUE(send_keys(window, "F10"));
    station.feed("t");  // the exit prompt reads the terminal
    station.close_stdin();
    ASSERT_TRUE(station.wait_for_end(20)) << "the station did not end after F10";
    EXPECT_EQ(station.status, 0) << test::read_file(station.err_path);
    EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")),
              "1\r\n0\r\n2\r\n2\r\n012\r\nV  \r\nkV \r\nA  \r\nmA \r\n  C\r\n1");
}

TEST(WindowRun, ClosingTheWindowInAMenuEndsAsF10DoesKeepingTheChanges) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool or xwd missing";
    // The speed picker's F3 sets the fast pace and returns to the configuration menu,
    // which then waits for a key: the picture of that moment, from a headless run.
    test::temp_dir ref;
    test::write_file(ref.file("QUARLEN.CFG"), CONFIG);
    test::write_file(ref.file("keys.txt"), "F1 F5 F3 shot:" + ref.file("menu.png") + " Esc F10 \"n\"");
    test::run_result h = test::run_quarlen(ref.path, with(PC_ARGS, {"--video", "headless", "--keys", ref.file("keys.txt")}));
    ASSERT_EQ(h.status, 0) << h.err;
    test::picture in_menu = test::load_picture(ref.file("menu.png"));
    ASSERT_TRUE(in_menu.valid());

    xvfb server;
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    background_run station(QUARLEN_BINARY, dir.path, with(PC_ARGS, {"--video", "window", "--scale", "1"}),
                           {sanitizer_setting()});
    unsigned long window = find_station_window();
    ASSERT_NE(window, 0u) << test::read_file(station.err_path);
    ASSERT_TRUE(send_keys(window, "F1 F5 F3"));
    ASSERT_TRUE(window_shows(window, in_menu, "WindowClose"));

    ASSERT_TRUE(close_window(window));
    station.feed("t");
    station.close_stdin();
    ASSERT_TRUE(station.wait_for_end(20)) << "the station did not end when its window closed";
    EXPECT_EQ(station.status, 0) << test::read_file(station.err_path);
    EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")),
              "1\r\n0\r\n2\r\n2\r\n010\r\nV  \r\nmV \r\nA  \r\nmA \r\n  C\r\n0");
}

TEST(WindowRun, WithoutScaleTheWindowTakesTheLargestWholeFactorThatFits) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool or xwd missing";
    struct desktop {
        const char* screen;
        int factor;  // room is left for a title bar of 32 pixels
    };
    for (desktop d : {desktop{"2000x1600x24", 3}, desktop{"2600x1000x24", 2}, desktop{"1300x2000x24", 2}}) {
        xvfb server(d.screen);
        ASSERT_TRUE(server.ok()) << d.screen;
        test::temp_dir dir;
        test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
        background_run station(QUARLEN_BINARY, dir.path, with(PC_ARGS, {"--video", "window"}), {sanitizer_setting()});
        unsigned long window = find_station_window();
        ASSERT_NE(window, 0u) << d.screen;
        capture shot;
        for (double give_up = seconds_now() + 10; seconds_now() < give_up && shot.width == 0; sleep_ms(50))
            shot = capture_window(window);
        EXPECT_EQ(shot.width, PC_SCREEN_WIDTH * d.factor) << d.screen;
        EXPECT_EQ(shot.height, PC_SCREEN_HEIGHT * d.factor) << d.screen;
        close_window(window);
        station.feed("n");
        station.close_stdin();
        EXPECT_TRUE(station.wait_for_end(20)) << d.screen;
    }
}

TEST(WindowRun, ADesktopSmallerThan640x480HasNoVgaMode) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb missing";
    xvfb server("320x240x24");
    ASSERT_TRUE(server.ok());
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    test::run_result r = test::run_quarlen(dir.path, with(PC_ARGS, {"--video", "window"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("640x480/16c karty VGA!"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Nie wykryto karty VGA"), std::string::npos) << r.out;
}

TEST(WindowRun, NoDisplayServerIsNoVgaAdapter) {
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    std::vector<std::string> args = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11",
                                      QUARLEN_BINARY, "--video", "window"};
    args = with(args, PC_ARGS);
    test::run_result r = test::run_binary("/usr/bin/env", dir.path, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Program pracuje w trybie graficznym VGA.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Nie wykryto karty VGA!"), std::string::npos) << r.out;
}
