// The station binary in a real window on a private X server: keys typed into the
// window with xdotool, the window's pixels compared with the headless screenshot of
// the same keys, the configuration written at exit through the window's keys.
#include "e2e/window_xvfb.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using namespace window_test;

// LPT1, readout, line chart, slow pace, multiplier 1.0, units V mV A mA C, the first.
const std::string CONFIG = test::config_text().chart('2').speed('1').units("V  ", "mV ", "A  ", "mA ", "  C");

const std::vector<std::string> PC_ARGS = {"--lpt1",    "sim:const:100",  "--lpt2", "none",
                                          "--printer", "file:/dev/null", "--date", "2001-05-07"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

bool tools_present() { return have_program("Xvfb") && have_program("xdotool") && have_program("xwd"); }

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

// Waits until the station's stdout holds text (the console writes there as well).
bool output_shows(const background_run& station, const std::string& text, double seconds = 20) {
    for (double give_up = seconds_now() + seconds; seconds_now() < give_up; sleep_ms(50))
        if (test::read_file(station.out_path).find(text) != std::string::npos) return true;
    return false;
}

const std::string QUESTION = "Zapisac aktualna konfiguracje? (Tak/dowolny klawisz)";

// The text screen's rows 24 and 25 hold the question and the cursor, which blinks: the
// comparison of a text screen leaves the cursor's two lines out.
test::picture without_cursor_lines(test::picture p) {
    for (int y = 40 + 24 * 16 + 14; y < 40 + 24 * 16 + 16; ++y)
        for (int x = 0; x < PC_SCREEN_WIDTH; ++x) p.pixels[size_t(y) * PC_SCREEN_WIDTH + x] = 0;
    return p;
}
capture without_cursor_lines(capture c) {
    for (int y = 40 + 24 * 16 + 14; y < 40 + 24 * 16 + 16 && y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) c.colours[size_t(y) * c.width + x] = 0;
    return c;
}

}  // namespace

TEST(WindowRun, KeysTypedIntoTheWindowMatchHeadlessPixelsAndWriteTheConfiguration) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool or xwd missing";
    // F8 is refused on the readout and waits for a key; then the configuration menu:
    // fast pace, the multiplier two steps up, unit label 2 retyped as "kV" and selected.
    const std::string typed = "F8 x F1 F5 F3 F3 plus plus Escape F4 F2 k V Return Escape";
    test::picture expected = headless_picture("F8 \"x\" F1 F5 F3 F3 \"++\" Esc F4 F2 \"kV\" Enter Esc F10 \"n\"");
    ASSERT_TRUE(expected.valid());

    xvfb server;
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    background_run station(QUARLEN_BINARY, dir.path, with(PC_ARGS, {"--video", "window", "--scale", "1"}),
                           {sanitizer_setting()});
    unsigned long window = find_station_window();
    ASSERT_NE(window, 0u) << test::read_file(station.err_path);
    // The simulated card is named in the title, and once on stderr: UTF-8 in _NET_WM_NAME,
    // which desktops read, and Latin-1 in WM_NAME.
    EXPECT_EQ(command_output("xdotool getwindowname " + std::to_string(window)),
              "QUARLEN \u2014 LPT1: przetwornik symulowany\n");
    if (have_program("xprop")) {
        EXPECT_EQ(command_output("LC_ALL=C.UTF-8 xprop -id " + std::to_string(window) + " -notype _NET_WM_NAME"),
                  "_NET_WM_NAME = \"QUARLEN \u2014 LPT1: przetwornik symulowany\"\n");
        EXPECT_EQ(command_output("xprop -id " + std::to_string(window) + " WM_NAME"),
                  "WM_NAME(STRING) = \"QUARLEN - LPT1: przetwornik symulowany\"\n");
    }
    ASSERT_TRUE(send_keys(window, typed));
    EXPECT_TRUE(window_shows(window, expected, "WindowRun"));

    // stdin is no terminal: the window alone asks, and what stdin holds is never read.
    station.feed("n");
    station.close_stdin();
    ASSERT_TRUE(send_keys(window, "F10"));
    ASSERT_TRUE(output_shows(station, QUESTION));
    ASSERT_TRUE(send_keys(window, "t"));
    ASSERT_TRUE(station.wait_for_end(20)) << "the station did not end after F10";
    EXPECT_EQ(station.status, 0) << test::read_file(station.err_path);
    const std::string err = test::read_file(station.err_path);
    const std::string said = "quarlen: LPT1 is a simulated converter card (--lpt1 sim:const:100)";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find(said), err.rfind(said)) << err;
    EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), test::config_text()
                                                            .chart('2')
                                                            .speed('2')
                                                            .multiplier("012")
                                                            .units("V  ", "kV ", "A  ", "mA ", "  C")
                                                            .unit_index('1')
                                                            .str());
}

TEST(WindowRun, ClosingTheWindowInAMenuEndsAsF10DoesKeepingTheChanges) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool or xwd missing";
    // The speed picker's F3 sets the fast pace and returns to the configuration menu,
    // which then waits for a key: the picture of that moment, from a headless run.
    test::temp_dir ref;
    test::write_file(ref.file("QUARLEN.CFG"), CONFIG);
    test::write_file(ref.file("keys.txt"), "F1 F5 F3 shot:" + ref.file("menu.png") + " Esc F10 \"n\"");
    test::run_result h =
        test::run_quarlen(ref.path, with(PC_ARGS, {"--video", "headless", "--keys", ref.file("keys.txt")}));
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

    // The close ends graphics as F10 does; the question then waits in the same window.
    station.close_stdin();
    ASSERT_TRUE(close_window(window));
    ASSERT_TRUE(output_shows(station, QUESTION));
    ASSERT_TRUE(send_keys(window, "t"));
    ASSERT_TRUE(station.wait_for_end(20)) << "the station did not end when its window closed";
    EXPECT_EQ(station.status, 0) << test::read_file(station.err_path);
    EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")),
              test::config_text().chart('2').speed('2').units("V  ", "mV ", "A  ", "mA ", "  C").str());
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
        station.close_stdin();
        close_window(window);
        EXPECT_TRUE(output_shows(station, QUESTION)) << d.screen;
        close_window(window);  // at the question: an answer other than "t"
        EXPECT_TRUE(station.wait_for_end(20)) << d.screen;
    }
}

TEST(WindowRun, ADesktopSmallerThan640x480HasNoVgaMode) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb missing";
    xvfb server("320x240x24");
    ASSERT_TRUE(server.ok());
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    // With no terminal, the message waits in the window's text mode for the window's close.
    background_run station(QUARLEN_BINARY, dir.path, with(PC_ARGS, {"--video", "window"}), {sanitizer_setting()});
    unsigned long window = find_station_window();
    ASSERT_NE(window, 0u) << test::read_file(station.err_path);
    EXPECT_TRUE(output_shows(station, "640x480/16c karty VGA!"));
    ASSERT_TRUE(close_window(window));
    ASSERT_TRUE(station.wait_for_end(20));
    EXPECT_EQ(station.status, 1);
    const std::string out = test::read_file(station.out_path);
    EXPECT_EQ(out.find("Nie wykryto karty VGA"), std::string::npos) << out;
}

TEST(WindowRun, NoDisplayServerIsNoVgaAdapterAndStderrSaysWhy) {
    // Without SDL_VIDEODRIVER only drivers that show a window are tried; naming x11
    // tries x11 alone. Either way the station ends as one without a VGA card.
    for (const char* driver : {"", "x11"}) {
        SCOPED_TRACE(driver);
        test::temp_dir dir;
        test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
        std::vector<std::string> args = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER"};
        if (*driver) args.push_back(std::string("SDL_VIDEODRIVER=") + driver);
        args = with(with(args, {QUARLEN_BINARY, "--video", "window"}), PC_ARGS);
        const double start = seconds_now();
        test::run_result r = test::run_binary("/usr/bin/env", dir.path, args);
        EXPECT_LT(seconds_now() - start, 10.0);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("Program pracuje w trybie graficznym VGA.\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Nie wykryto karty VGA!"), std::string::npos) << r.out;
        const size_t line = r.err.find("quarlen: no display: ");
        ASSERT_NE(line, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("quarlen: no display: ", line + 1), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("x11 not available (DISPLAY is not set)", line), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("offscreen"), std::string::npos) << r.err;
    }
}

TEST(WindowRun, AnOffscreenDriverNamedInSdlVideodriverIsUsed) {
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    // clang-format off
    std::vector<std::string> args = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen",
                                      sanitizer_setting(), QUARLEN_BINARY, "--video", "window", "--keys", "-"};
    // clang-format on
    test::write_file(dir.file("keys.txt"), "F10 \"t\"");
    args.back() = dir.file("keys.txt");
    test::run_result r = test::run_binary("/usr/bin/env", dir.path, with(args, PC_ARGS));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Zapisac aktualna konfiguracje?"), std::string::npos) << r.out;
}

namespace {

// A window run that changes the pace in the configuration menu and ends with F10; the
// question then waits in the window.
struct run_to_question {
    test::temp_dir dir;
    std::unique_ptr<background_run> station;
    unsigned long window = 0;
    explicit run_to_question(const std::vector<std::string>& more = {}) {
        test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
        station = std::make_unique<background_run>(QUARLEN_BINARY, dir.path,
                                                   with(with(PC_ARGS, {"--video", "window", "--scale", "1"}), more),
                                                   std::vector<std::string>{sanitizer_setting()});
        station->close_stdin();  // no terminal, and stdin at its end
        window = find_station_window();
    }
    bool at_question() { return send_keys(window, "F1 F5 F3 Escape F10") && output_shows(*station, QUESTION); }
};

const std::string CONFIG_FAST = test::config_text().chart('2').speed('2').units("V  ", "mV ", "A  ", "mA ", "  C");

}  // namespace

TEST(WindowRun, TheQuestionWaitsInTheWindowsTextModeAndItsAnswerDecides) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool or xwd missing";
    // The text screen at the question, from a headless run (a shot at the console's read).
    test::temp_dir ref;
    test::write_file(ref.file("QUARLEN.CFG"), CONFIG);
    test::write_file(ref.file("keys.txt"), "F10 shot:" + ref.file("question.png") + " \"n\"");
    test::run_result h =
        test::run_quarlen(ref.path, with(PC_ARGS, {"--video", "headless", "--keys", ref.file("keys.txt")}));
    ASSERT_EQ(h.status, 0) << h.err;
    test::picture question = test::load_picture(ref.file("question.png"));
    ASSERT_TRUE(question.valid());
    int lit = 0;  // the question's Z in the first cell of the last row, light grey
    for (int y = 40 + 24 * 16; y < 40 + 24 * 16 + 14; ++y)
        for (int x = 0; x < 8; ++x) lit += question.at(x, y) == 7;
    EXPECT_GT(lit, 8);

    xvfb server;
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    struct answer_case {
        const char* answer;  // xdotool keys typed at the question, or "close"
        const std::string* config_after;
    } cases[] = {
        {"t", &CONFIG_FAST}, {"shift+t", &CONFIG_FAST}, {"n", &CONFIG}, {"Return", &CONFIG}, {"close", &CONFIG}};
    bool compared = false;
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.answer);
        run_to_question run;
        ASSERT_NE(run.window, 0u) << test::read_file(run.station->err_path);
        ASSERT_TRUE(run.at_question());
        if (!compared) {
            compared = true;
            capture shot;
            int differ = -1, fx = 0, fy = 0;
            test::picture expected = without_cursor_lines(question);
            for (double give_up = seconds_now() + 20; seconds_now() < give_up && differ != 0; sleep_ms(100)) {
                shot = without_cursor_lines(capture_window(run.window));
                if (shot.width == PC_SCREEN_WIDTH && shot.height == PC_SCREEN_HEIGHT)
                    differ = count_differences(shot, expected, &fx, &fy);
            }
            EXPECT_EQ(differ, 0) << "the window's text screen differs from the headless one at (" << fx << ", " << fy
                                 << ")";
            if (differ > 0) dump_pictures("WindowQuestion", shot, expected);
        }
        if (std::string(c.answer) == "close") ASSERT_TRUE(close_window(run.window));
        else ASSERT_TRUE(send_keys(run.window, c.answer));
        ASSERT_TRUE(run.station->wait_for_end(20)) << "the station did not end after the answer";
        EXPECT_EQ(run.station->status, 0) << test::read_file(run.station->err_path);
        EXPECT_EQ(test::read_file(run.dir.file("QUARLEN.CFG")), *c.config_after);
    }
}

TEST(WindowRun, ALostDisplayEndsAsClosingTheWindowDoes) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool or xwd missing";
    for (const char* loss : {"the window destroyed by another program", "the X server killed"}) {
        SCOPED_TRACE(loss);
        xvfb server;
        ASSERT_TRUE(server.ok()) << "Xvfb did not start";
        run_to_question run;
        ASSERT_NE(run.window, 0u) << test::read_file(run.station->err_path);
        ASSERT_TRUE(send_keys(run.window, "F1 F5 F3 Escape"));  // a change that a crash would lose
        sleep_ms(300);
        if (loss[4] == 'w') {
            ASSERT_EQ(std::system(("xdotool windowclose " + std::to_string(run.window) + " 2>/dev/null").c_str()), 0);
        } else {
            kill(server.pid, SIGKILL);
            waitpid(server.pid, nullptr, 0);
            server.pid = -1;
        }
        // The end sequence goes on on the terminal side; stdin at its end answers "no".
        ASSERT_TRUE(run.station->wait_for_end(20)) << "the station hung after the display went";
        EXPECT_EQ(run.station->status, 0) << test::read_file(run.station->err_path);
        EXPECT_NE(test::read_file(run.station->out_path).find(QUESTION), std::string::npos);
        EXPECT_NE(test::read_file(run.station->err_path).find("quarlen: lost the display: "), std::string::npos)
            << test::read_file(run.station->err_path);
        EXPECT_EQ(test::read_file(run.dir.file("QUARLEN.CFG")), CONFIG);
    }
}

TEST(WindowRun, TheWindowHasTheStationsIconAndCannotShrinkBelowTheScreen) {
    if (!tools_present() || !have_program("xprop")) GTEST_SKIP() << "Xvfb, xdotool, xwd or xprop missing";
    xvfb server;
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    run_to_question run;
    ASSERT_NE(run.window, 0u) << test::read_file(run.station->err_path);
    const std::string id = std::to_string(run.window);
    std::string icon = command_output("xprop -id " + id + " -f _NET_WM_ICON 32c _NET_WM_ICON 2>/dev/null");
    EXPECT_EQ(icon.rfind("_NET_WM_ICON(CARDINAL) = 64, 64, ", 0), 0u) << icon.substr(0, 80);
    // Pixel (0, 0) is outside the rounded corner; (32, 2) is the magenta tile.
    std::vector<std::string> values;
    for (size_t at = icon.find('='); at != std::string::npos && values.size() < 2 + 64 * 3;) {
        size_t start = icon.find_first_of("0123456789", at + 1);
        if (start == std::string::npos) break;
        size_t end = icon.find_first_not_of("0123456789", start);
        values.push_back(icon.substr(start, end - start));
        at = end;
    }
    ASSERT_GE(values.size(), size_t(2 + 64 * 2 + 33));
    EXPECT_EQ(std::stoul(values[2]) >> 24, 0u);
    EXPECT_EQ(std::stoul(values[2 + 2 * 64 + 32]), 0xFFAA00AAul);
    std::string hints = command_output("xprop -id " + id + " WM_NORMAL_HINTS 2>/dev/null");
    EXPECT_NE(hints.find("minimum size: 640 by 480"), std::string::npos) << hints;
    close_window(run.window);
    EXPECT_TRUE(output_shows(*run.station, QUESTION));
    close_window(run.window);
    EXPECT_TRUE(run.station->wait_for_end(20));
}

// A start-up failure of a run without a terminal (stdin a pipe, as from the desktop
// menu): the message stays in the window's text mode until a key or the window's close,
// and the exit status is the failure's.
TEST(WindowRun, AStartUpFailureStaysInTheWindowUntilAKeyOrTheClose) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool or xwd missing";
    // The text screen of the failure, from a headless run in a folder without QUARLEN.CFG.
    test::temp_dir ref;
    test::run_result h =
        test::run_quarlen(ref.path, with(PC_ARGS, {"--video", "headless", "--screenshot", ref.file("failure.png")}));
    ASSERT_EQ(h.status, 1) << h.err;
    test::picture failure = test::load_picture(ref.file("failure.png"));
    ASSERT_TRUE(failure.valid());

    xvfb server;
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    for (const char* end : {"space", "close"}) {
        SCOPED_TRACE(end);
        test::temp_dir dir;
        background_run station(QUARLEN_BINARY, dir.path, with(PC_ARGS, {"--video", "window"}), {sanitizer_setting()});
        unsigned long window = find_station_window();
        ASSERT_NE(window, 0u) << test::read_file(station.err_path);
        ASSERT_TRUE(output_shows(station, "Brak pliku konfiguracyjnego"));
        EXPECT_TRUE(window_shows(window, failure, "WindowStartFailure"));
        EXPECT_FALSE(station.wait_for_end(0.5)) << "the window went with the message";
        if (std::string(end) == "close") ASSERT_TRUE(close_window(window));
        else ASSERT_TRUE(send_keys(window, end));
        ASSERT_TRUE(station.wait_for_end(20)) << "the station did not end after the " << end;
        EXPECT_EQ(station.status, 1) << test::read_file(station.err_path);
    }
}
