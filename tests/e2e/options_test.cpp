// The platform options of the quarlen binary: errors end with status 2 before the run.
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

namespace {

TEST(Options, BadOptionsEndWithStatus2AndAUsageLine) {
    test::temp_dir dir;
    test::write_file(dir.file("bad.keys"), "Esc\n\"unterminated\n");
    struct row {
        std::vector<std::string> args;
        std::string says;  // the start of the first line after "quarlen: "
    };
    const row rows[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-hx"}, ""},  // -h first: help, status 0 (checked below)
        {{"headless"}, "unexpected argument 'headless'"},
        {{"--video", "headless", "extra"}, "unexpected argument 'extra'"},
        {{"--", "--video", "headless"}, "unexpected argument '--video'"},
        {{"--lpt", "sim"}, "option '--lpt' is ambiguous: --lpt1, --lpt2"},
        {{"--pr=x"}, "option '--pr' is ambiguous: --probe, --printer"},
        {{"--video"}, "option --video needs a value"},
        {{"--vid"}, "option --video needs a value"},
        {{"--video", "tv"}, "--video takes window or headless, not 'tv'"},
        {{"--video="}, "option --video needs a value, not an empty one"},
        {{"--scale", "0"}, "--scale takes a whole number 1..16, not '0'"},
        {{"--scale=17"}, "--scale takes a whole number 1..16"},
        {{"--scale", "2x"}, "--scale takes a whole number 1..16"},
        {{"--scale", "-3"}, "--scale takes a whole number 1..16, not '-3'"},
        {{"--fullscreen=yes"}, "option --fullscreen takes no value"},
        {{"--help=me"}, "option --help takes no value"},
        {{"--keys"}, "option --keys needs a value"},
        {{"--keys="}, "option --keys needs a value, not an empty one"},
        {{"--publish-q", "5"}, "--publish-ca, --publish-password-file and --publish-queue go with --publish"},
        {{"--video", "headless", "--keys", "missing.keys"}, "cannot read key script missing.keys"},
        {{"--video", "headless", "--keys", "bad.keys"}, "bad.keys:2:"},
        {{"--video", "headless", "--screenshot", "no/such/folder/shot.png"}, ""},
        {{"--video", "headless", "--screenshot", "."}, ""},
        {{"--video", "headless", "--date", "2001-02-29"}, "--date takes a day of the calendar"},
        {{"--video", "headless", "--date=2001-13-01"}, "--date takes a day of the calendar"},
        {{"--video", "headless", "--date", "7.5.2001"}, "--date takes a day of the calendar"},
        {{"--video", "headless", "--date", "2001-5-07"}, "--date takes a day of the calendar"},
        {{"--video", "headless", "--lpt1", "bogus"}, "--lpt1: unknown binding 'bogus'"},
    };
    for (const row& c : rows) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        test::run_result r = test::run_quarlen(dir.path, c.args);
        if (c.args[0] == "-hx") {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out.rfind("Usage: quarlen ", 0), 0u);
            continue;
        }
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("quarlen: " + c.says, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nUsage: quarlen "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Nothing was created while the options were checked: no probe file, no screenshot.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"bad.keys"});
}

// The forms getopt_long gives every GNU program: short -h and -V, --opt=value and
// --opt value, abbreviations, and "--" at the end of the options.
TEST(Options, TakesTheGnuForms) {
    test::temp_dir dir;
    std::string help = test::run_quarlen(dir.path, {"--help"}).out;
    ASSERT_EQ(help.rfind("Usage: quarlen ", 0), 0u) << help;
    for (const char* form : {"-h", "--he"}) {
        test::run_result r = test::run_quarlen(dir.path, {form});
        EXPECT_EQ(r.status, 0) << form;
        EXPECT_EQ(r.out, help) << form;
    }
    for (const char* form : {"-V", "--version", "--vers"}) {
        test::run_result r = test::run_quarlen(dir.path, {form});
        EXPECT_EQ(r.status, 0) << form;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "quarlen " QUARLEN_VERSION) << form;
    }
    test::run_result r =
        test::run_quarlen(dir.path, {"--pro", "--lpt1=sim:ramp", "--lpt2", "none", "--pri=file:/dev/null,stuck", "--"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Port sim:ramp (--lpt1)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Port none (--lpt2)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Printer file:/dev/null,stuck:\n  status 0x10: busy"), std::string::npos) << r.out;
}

TEST(Options, ScriptErrorNamesFileLineAndItem) {
    test::temp_dir dir;
    test::write_file(dir.file("run.keys"), "# start\nF1 wait:100\n  code:300 Esc\n");
    test::run_result r = test::run_quarlen(dir.path, {"--video", "headless", "--keys", "run.keys"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "quarlen: run.keys:3: 'code:300': code: takes a number 0..255");
}

// Every option of --help is in the usage line that a bad option prints, and --help names
// every option the usage line shows.
TEST(Options, HelpAndTheUsageLineNameEveryOption) {
    test::temp_dir dir;
    test::run_result help = test::run_quarlen(dir.path, {"--help"});
    EXPECT_EQ(help.status, 0);
    std::string usage = test::run_quarlen(dir.path, {"--bogus"}).err;
    usage = usage.substr(usage.find("Usage: "));
    // The option words of a text: "-h", "--video", ... where a word starts.
    auto options_in = [](const std::string& text) {
        std::set<std::string> found;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '-' || (i > 0 && !std::strchr(" \n[|,", text[i - 1]))) continue;
            size_t end = i + 1 < text.size() && text[i + 1] == '-' ? i + 2 : i + 1;
            const size_t name = end;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
                ++end;
            if (end > name && std::isalpha(static_cast<unsigned char>(text[name])))
                found.insert(text.substr(i, end - i));
            i = end;
        }
        return found;
    };
    std::string table;  // the option lines of --help
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  -", 0) == 0) table += line + "\n";
    std::set<std::string> in_help = options_in(table);
    std::set<std::string> in_usage = options_in(usage.substr(0, usage.find("Try ")));
    for (const char* option : {"-h", "--help", "-V", "--version", "--probe", "--video", "--scale", "--fullscreen",
                               "--keys", "--screenshot", "--lpt1", "--lpt2", "--printer", "--date", "--publish",
                               "--publish-ca", "--publish-password-file", "--publish-queue", "--journal"})
        EXPECT_TRUE(in_help.count(option)) << option;
    EXPECT_EQ(in_usage, in_help);
}

}  // namespace
