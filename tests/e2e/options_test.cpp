// The platform options of the quarlen binary: errors end with status 2 before the run.
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(Options, BadOptionsEndWithStatus2AndAUsageLine) {
    test::temp_dir dir;
    test::write_file(dir.file("bad.keys"), "Esc\n\"unterminated\n");
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"headless"},
        {"--video"},
        {"--video", "tv"},
        {"--video="},
        {"--scale", "0"},
        {"--scale=17"},
        {"--scale", "2x"},
        {"--scale", "-3"},
        {"--fullscreen=yes"},
        {"--help=me"},
        {"--keys"},
        {"--keys="},
        {"--video", "headless", "--keys", "missing.keys"},
        {"--video", "headless", "--keys", "bad.keys"},
        {"--video", "headless", "--screenshot", "no/such/folder/shot.png"},
        {"--video", "headless", "--screenshot", "."},
        {"--video", "headless", "--date", "2001-02-29"},
        {"--video", "headless", "--date=2001-13-01"},
        {"--video", "headless", "--date", "7.5.2001"},
        {"--video", "headless", "--date", "2001-5-07"},
        {"--video", "headless", "--lpt1", "bogus"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        test::run_result r = test::run_quarlen(dir.path, args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("quarlen: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nUsage: quarlen "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Nothing was created while the options were checked: no probe file, no screenshot.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"bad.keys"});
}

TEST(Options, ScriptErrorNamesFileLineAndItem) {
    test::temp_dir dir;
    test::write_file(dir.file("run.keys"), "# start\nF1 wait:100\n  code:300 Esc\n");
    test::run_result r = test::run_quarlen(dir.path, {"--video", "headless", "--keys", "run.keys"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "quarlen: run.keys:3: 'code:300': code: takes a number 0..255");
}

TEST(Options, HelpListsEveryOption) {
    test::temp_dir dir;
    test::run_result r = test::run_quarlen(dir.path, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--video", "--scale", "--fullscreen", "--keys", "--screenshot", "--lpt1", "--lpt2",
                               "--printer", "--date", "--help"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace
