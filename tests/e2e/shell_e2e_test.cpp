// Runs of the quarlen binary on a headless PC with key scripts.
#include "support/headless_pc.h"

#include <gtest/gtest.h>

namespace {

// The settings as the program writes them back: the starting file for the runs that need a valid
// configuration, and the exact bytes the rewriting test expects.
const std::string CONFIG = test::config_text()
                               .port('2')
                               .display('1')
                               .chart('2')
                               .speed('2')
                               .multiplier("155")
                               .units("V  ", "mV ", "A  ", "mA ", " C ")
                               .unit_index('3');

// Also writes the script to keys.txt in dir, so dir must exist before the call, and a second call
// with the same dir replaces the script. Both ports are none, so these runs need no card, and
// printer output is thrown away.
std::vector<std::string> headless_args(const std::string& dir, const std::string& script) {
    test::write_file(dir + "/keys.txt", script);
    // clang-format off
    return {"--video", "headless", "--lpt1", "none", "--lpt2", "none",
            "--printer", "file:/dev/null", "--keys", dir + "/keys.txt"};
    // clang-format on
}

TEST(ShellRun, F10AndTRewritesTheConfigurationAs43Bytes) {
    test::temp_dir dir;
    // Bare line feeds and blank separators come back as the writer's CR LF form.
    test::write_file(dir.file("QUARLEN.CFG"), test::config_text()
                                                  .port('2')
                                                  .display('1')
                                                  .chart('2')
                                                  .speed('2')
                                                  .multiplier("155")
                                                  .units("V  ", "mV ", "A  ", "mA ", " C ")
                                                  .unit_index('3')
                                                  .line_end(" ")
                                                  .after(" trailing text"));
    // The starting file holds the same settings as CONFIG but differs in its separators and
    // trailing text, so the comparison below fails if the file is merely left alone.
    test::run_result r = test::run_quarlen(dir.path, headless_args(dir.path, "F10 \"t\""));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), CONFIG);
}

TEST(ShellRun, F10AndAnyOtherKeyLeavesTheConfigurationUntouched) {
    test::temp_dir dir;
    // Bare line feeds make this text differ from the writer's form. With CONFIG here, a rewrite of
    // the same settings would go unnoticed.
    const std::string original = test::config_text()
                                     .port('2')
                                     .display('1')
                                     .chart('2')
                                     .speed('2')
                                     .multiplier("155")
                                     .units("V  ", "mV ", "A  ", "mA ", " C ")
                                     .unit_index('3')
                                     .line_end("\n");
    test::write_file(dir.file("QUARLEN.CFG"), original);
    test::run_result r = test::run_quarlen(dir.path, headless_args(dir.path, "F10 \"n\""));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), original);
}

TEST(ShellRun, BadConfigurationsPrintTheirMessageAndExit1) {
    // An empty file text stands for no QUARLEN.CFG at all; the other two cases each spoil one
    // field, port 3 and multiplier 400.
    struct {
        std::string file;
        const char* message;
    } cases[] = {
        {"", "Brak pliku konfiguracyjnego"},
        {test::config_text().port('3').line_end("\n"), "Bledna wartosc w pliku konfiguracyjnym (LPTx)"},
        {test::config_text().multiplier("400").line_end("\n"), "Bledna wartosc w pliku konfiguracyjnym (mnoznik)"},
    };
    for (auto c : cases) {
        // A new directory for each case, so no configuration is left over from the one before.
        test::temp_dir dir;
        if (!c.file.empty()) test::write_file(dir.file("QUARLEN.CFG"), c.file);
        test::run_result r = test::run_quarlen(dir.path, headless_args(dir.path, "F10 \"t\""));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // The program's title must reach standard output even when the start fails.
        EXPECT_NE(r.out.find(" Karta ADC do PC QUARLEN"), std::string::npos);
    }
}

TEST(ShellRun, AScriptThatRunsOutEndsWithStatus3) {
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    // Neither key is F10, so the script is used up while the program still runs; it must then stop
    // with its own status and a message on standard error.
    test::run_result r = test::run_quarlen(dir.path, headless_args(dir.path, "F6 F7"));
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(r.err.empty());
}

TEST(ShellRun, UnknownOptionsAndBadScriptsExit2) {
    test::temp_dir dir;
    // A valid configuration keeps status 1, the configuration error, out of these runs.
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    EXPECT_EQ(test::run_quarlen(dir.path, {"--colour", "red"}).status, 2);
    test::run_result r = test::run_quarlen(dir.path, headless_args(dir.path, "F10\n\"t\" F99"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("2"), std::string::npos) << r.err;  // names the line
}

}  // namespace
