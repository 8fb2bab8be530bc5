// What the station writes on stderr when SDL chooses its own drivers on a machine like
// the test machines (no sound card, no sound server, no XDG_RUNTIME_DIR): its own lines
// only ("quarlen: ..."), none of what the libraries SDL loads print while it tries them
// (ALSA's evaluation of its configuration, libwayland's XDG_RUNTIME_DIR complaint); and
// its own lines still come after SDL has started.
#include "e2e/window_xvfb.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

// LPT1, readout, line chart, slow pace, multiplier 1.0, units V mV A mA C, the first.
const std::string CONFIG = test::config_text().chart('2').speed('1').units("V  ", "mV ", "A  ", "mA ", "  C");

// The lines of text that do not come from the station itself.
std::vector<std::string> foreign_lines(const std::string& err) {
    std::vector<std::string> foreign;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("quarlen: ", 0) != 0) foreign.push_back(line);
    return foreign;
}

// The station under env with SDL's and the session's variables taken away, so that SDL
// tries every audio driver (and, with no display, every video driver) itself. Under ASan
// the leak report stays off (as in the other window runs): the display libraries SDL
// loads keep blocks of their own, and that report would be stderr lines of no library's
// making here.
test::run_result run_with_sdl_choosing(const std::string& dir, std::vector<std::string> more_env,
                                       const std::vector<std::string>& args) {
    std::string asan = "ASAN_OPTIONS=";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(given) + ":";
    std::vector<std::string> words = {"-u", "SDL_AUDIODRIVER", "-u", "SDL_VIDEODRIVER", "-u", "XDG_RUNTIME_DIR",
                                      "-u", "WAYLAND_DISPLAY", "-u", "PULSE_SERVER"};
    words.insert(words.end(), more_env.begin(), more_env.end());  // env takes -u before NAME=VALUE
    words.push_back(asan + "detect_leaks=0");
    words.push_back(QUARLEN_BINARY);
    words.insert(words.end(), args.begin(), args.end());
    return test::run_binary("/usr/bin/env", dir, words);
}

const std::vector<std::string> PC_ARGS = {"--lpt1",    "none",           "--lpt2", "none",
                                          "--printer", "file:/dev/null", "--date", "2001-05-07"};

}  // namespace

TEST(LibraryNoise, AWindowRunWritesOnlyTheStationsOwnLines) {
    if (!window_test::have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    window_test::xvfb server;
    ASSERT_TRUE(server.ok());
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    test::write_file(dir.file("keys.txt"), "# none: the script runs out at the main loop's first key test\n");
    std::vector<std::string> args = {"--video", "window", "--scale", "1", "--keys", dir.file("keys.txt")};
    args.insert(args.end(), PC_ARGS.begin(), PC_ARGS.end());
    test::run_result r = run_with_sdl_choosing(dir.path, {}, args);
    // The window and the speaker were made, then the station's own line came.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("quarlen: key script"), std::string::npos) << r.err;
    EXPECT_EQ(foreign_lines(r.err), std::vector<std::string>{}) << r.err;
}

// SDL tries Wayland, then X11; both fail, and the station ends as it does without a VGA
// adapter. (SDL's drivers that show no window are left out: they do not fail.)
TEST(LibraryNoise, NoDisplayAtAllLeavesNoLibraryLines) {
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    std::vector<std::string> args = {"--video", "window"};
    args.insert(args.end(), PC_ARGS.begin(), PC_ARGS.end());
    test::run_result r = run_with_sdl_choosing(dir.path, {"-u", "DISPLAY", "SDL_VIDEODRIVER=wayland,x11"}, args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(foreign_lines(r.err), std::vector<std::string>{}) << r.err;
}
