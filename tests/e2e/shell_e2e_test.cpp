// Runs of the quarlen binary on a headless PC with key scripts.
#include "support/headless_pc.h"

#include <gtest/gtest.h>

namespace {

const std::string CONFIG = "2\r\n1\r\n2\r\n2\r\n155\r\nV  \r\nmV \r\nA  \r\nmA \r\n C \r\n3";

std::vector<std::string> headless_args(const std::string& dir, const std::string& script) {
    test::write_file(dir + "/keys.txt", script);
    return {"--video", "headless", "--lpt1", "none", "--lpt2", "none",
            "--printer", "file:/dev/null", "--keys", dir + "/keys.txt"};
}

TEST(ShellRun, F10AndTRewritesTheConfigurationAs43Bytes) {
    test::temp_dir dir;
    // Bare line feeds and blank separators come back as the writer's CR LF form.
    test::write_file(dir.file("QUARLEN.CFG"), "2 1 2 2 155 V   mV  A   mA   C  3 trailing text");
    test::run_result r = test::run_quarlen(dir.path, headless_args(dir.path, "F10 \"t\""));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), CONFIG);
}

TEST(ShellRun, F10AndAnyOtherKeyLeavesTheConfigurationUntouched) {
    test::temp_dir dir;
    const std::string original = "2\n1\n2\n2\n155\nV  \nmV \nA  \nmA \n C \n3";
    test::write_file(dir.file("QUARLEN.CFG"), original);
    test::run_result r = test::run_quarlen(dir.path, headless_args(dir.path, "F10 \"n\""));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), original);
}

TEST(ShellRun, BadConfigurationsPrintTheirMessageAndExit1) {
    struct { const char* file; const char* message; } cases[] = {
        {nullptr, "Brak pliku konfiguracyjnego"},
        {"3\n0\n1\n0\n010\nV  \nmV \nA  \nmA \n C \n0", "Bledna wartosc w pliku konfiguracyjnym (LPTx)"},
        {"1\n0\n1\n0\n400\nV  \nmV \nA  \nmA \n C \n0", "Bledna wartosc w pliku konfiguracyjnym (mnoznik)"},
    };
    for (auto c : cases) {
        test::temp_dir dir;
        if (c.file) test::write_file(dir.file("QUARLEN.CFG"), c.file);
        test::run_result r = test::run_quarlen(dir.path, headless_args(dir.path, "F10 \"t\""));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" Karta ADC do PC QUARLEN"), std::string::npos);
    }
}

TEST(ShellRun, AScriptThatRunsOutEndsWithStatus3) {
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    test::run_result r = test::run_quarlen(dir.path, headless_args(dir.path, "F6 F7"));
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(r.err.empty());
}

TEST(ShellRun, UnknownOptionsAndBadScriptsExit2) {
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    EXPECT_EQ(test::run_quarlen(dir.path, {"--colour", "red"}).status, 2);
    test::run_result r = test::run_quarlen(dir.path, headless_args(dir.path, "F10\n\"t\" F99"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("2"), std::string::npos) << r.err;  // names the line
}

}  // namespace
