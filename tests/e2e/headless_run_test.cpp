// Headless runs of the binary: keys from stdin when there is no key script, the console
// log on a pipe, and the screenshot of a run whose script ran out.
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// LPT1, strip chart of lines, fast pace, 1.0, label 0; written as DOS text.
const std::string CONFIG =
    test::config_text().display('2').chart('2').speed('2').units("V  ", "mV ", "A  ", "mA ", " C ");
const std::string BARE_CONFIG =
    test::config_text().display('2').chart('2').speed('2').units("V  ", "mV ", "A  ", "mA ", " C ").line_end("\n");

const std::vector<std::string> NO_SCRIPT = {"--video", "headless", "--lpt1",    "none",
                                            "--lpt2",  "none",     "--printer", "file:/dev/null"};

bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += size_t(extra) + 1;
    }
    return true;
}

TEST(HeadlessRun, StdinBytesAreTheKeysAndTheAnswer) {
    const struct {
        const char* name;
        std::string input;
        int status;
        bool rewritten;
    } cases[] = {
        {"F10 then t", std::string("\0\x44t", 3), 0, true},
        {"F9 F10 then n", std::string("\0\x43\0\x44n", 5), 0, false},
        {"F10, input ends at the prompt", std::string("\0\x44", 2), 0, false},
        {"input ends in the main loop", std::string("\0\x43", 2), 3, false},
        {"no input at all", "", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::temp_dir dir;
        test::write_file(dir.file("QUARLEN.CFG"), BARE_CONFIG);
        test::run_result r = test::run_quarlen(dir.path, NO_SCRIPT, c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), c.rewritten ? CONFIG : BARE_CONFIG);
        if (c.status == 3) {
            EXPECT_NE(r.err.find("input ended"), std::string::npos) << r.err;
        }
    }
}

TEST(HeadlessRun, ConsoleOnAPipeIsPlainUtf8) {
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    test::write_file(dir.file("keys.txt"), "F10 \"n\"");
    std::vector<std::string> args = NO_SCRIPT;
    args.insert(args.end(), {"--keys", "keys.txt"});
    test::run_result r = test::run_quarlen(dir.path, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(valid_utf8(r.out));
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);  // no cursor placement on a log
    // The emblem's rows and the three short lines each stand on their own line, and the
    // prompt follows the blank line of the closing text.
    EXPECT_NE(r.out.find("\n\nZapisac aktualna konfiguracje? (Tak/dowolny klawisz)\n"), std::string::npos) << r.out;
    size_t lines = 0;
    for (char ch : r.out) lines += ch == '\n';
    EXPECT_GE(lines, 11u + 3u + 14u);
}

TEST(HeadlessRun, ScreenshotOfARunWhoseScriptRanOut) {
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    test::write_file(dir.file("keys.txt"), "wait:40 # and nothing after it\n");
    std::vector<std::string> args = NO_SCRIPT;
    args.insert(args.end(), {"--keys", "keys.txt", "--screenshot", "end.png"});
    test::run_result r = test::run_quarlen(dir.path, args);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("keys.txt ran out"), std::string::npos) << r.err;
    test::picture p = test::load_picture(dir.file("end.png"));
    ASSERT_TRUE(p.valid());
    // The main command bar stands: its light grey box in a cell between two entries,
    // framed in white.
    EXPECT_EQ(p.at(600, 432), 7);
    EXPECT_EQ(p.at(20, 420), 15);
    EXPECT_EQ(p.at(620, 420), 15);
    EXPECT_FALSE(std::filesystem::exists(dir.file("end.png.tmp")));
}

}  // namespace
