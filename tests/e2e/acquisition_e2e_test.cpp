// Runs of the quarlen binary with the converter bindings: recording and playback on the
// simulated card, the warning without one, and bindings that cannot be made.
#include "display/surface.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tuple>

namespace {

// LPT1, strip chart of points, fast pace, multiplier 1.0.
const std::string CONFIG = test::config_text().display('2').speed('2').units("V  ", "mV ", "A  ", "mA ", " C ");

test::run_result run(const test::temp_dir& dir, const std::string& lpt1, const std::string& script) {
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    test::write_file(dir.file("keys.txt"), script);
    return test::run_quarlen(dir.path, {"--video", "headless", "--lpt1", lpt1, "--lpt2", "none", "--printer",
                                        "file:/dev/null", "--keys", dir.file("keys.txt")});
}

// Draws text into the counter box of this process's screen as the surface draws it.
void draw_counter_text(const char* text) {
    set_fill(SOLID_FILL, LIGHTCYAN);
    fill_bar(290, 45, 350, 60);
    set_color(RED);
    draw_text(300, 53, text);
}

bool counter_matches(const test::picture& p) {
    for (int y = 45; y <= 60; ++y)
        for (int x = 290; x <= 350; ++x)
            if (p.at(x, y) != test::pixel(x, y)) return false;
    return true;
}

void start_scratch_screen() {
    test::start_headless("", true);
    set_text_align(LEFT_TEXT, CENTER_TEXT);
}

// True when the counter box of the picture holds the text.
bool counter_reads(const test::picture& p, const char* text) {
    start_scratch_screen();
    draw_counter_text(text);
    return counter_matches(p);
}

// The count shown, or -1 when the box holds no five-digit count up to 10000.
int counter_value(const test::picture& p) {
    start_scratch_screen();
    char text[8];
    for (int n = 0; n <= 10000; ++n) {
        std::snprintf(text, sizeof text, "%05d", n);
        draw_counter_text(text);
        if (counter_matches(p)) return n;
    }
    return -1;
}

int colour_count(const test::picture& p, int c, int l, int t, int r, int b) {
    int n = 0;
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x) n += p.at(x, y) == c;
    return n;
}

}  // namespace

// At the fast pace each pass takes exactly one key, so a script of spaces counts passes:
// RECORD stores one reading per pass, PLAYBACK plays one.
TEST(AcquisitionRun, RecordsAndPlaysBackOnTheSimulatedCard) {
    test::temp_dir dir;
    auto spaces = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += " Space";
        return s + " ";
    };
    auto shot = [&](const char* name) { return " shot:" + dir.file(name) + " "; };
    const std::string script = "F4" + shot("started.png") + spaces(19) + shot("twenty.png") + spaces(5) + "F4" +
                               shot("stopped.png") + "F5" + shot("playing.png") + spaces(30) + shot("played.png") +
                               "F4" + shot("refused.png") + "F5" + shot("idle.png") + "F10 \"n\"";
    test::run_result r = run(dir, "sim:ramp", script);
    ASSERT_EQ(r.status, 0) << r.err;

    const char* names[] = {"started", "twenty", "stopped", "playing", "played", "refused", "idle"};
    std::vector<test::picture> shots;
    for (const char* n : names) {
        shots.push_back(test::load_picture(dir.file(std::string(n) + ".png")));
        ASSERT_TRUE(shots.back().valid()) << n;
    }
    const auto& [started, twenty, stopped, playing, played, refused, idle] =
        std::tie(shots[0], shots[1], shots[2], shots[3], shots[4], shots[5], shots[6]);

    // The badge: white with red text while a mode is on, magenta background otherwise.
    const int record_red = colour_count(started, RED, 500, 60, 580, 72);
    EXPECT_EQ(started.at(501, 61), WHITE);
    EXPECT_GT(record_red, 20);
    EXPECT_EQ(stopped.at(501, 61), MAGENTA);
    EXPECT_EQ(colour_count(stopped, RED, 500, 60, 580, 72), 0);
    EXPECT_EQ(playing.at(501, 61), WHITE);
    EXPECT_GT(colour_count(playing, RED, 500, 60, 580, 72), record_red);  // "PLAYBACK" is longer
    EXPECT_EQ(colour_count(refused, RED, 500, 60, 580, 72), colour_count(playing, RED, 500, 60, 580, 72));
    EXPECT_EQ(idle.at(501, 61), MAGENTA);

    EXPECT_EQ(started.at(410, 43), MAGENTA);  // the card answered the presence test

    EXPECT_TRUE(counter_reads(started, "00000"));  // one stored; the old text stays
    EXPECT_TRUE(counter_reads(twenty, "00020"));
    EXPECT_TRUE(counter_reads(stopped, "-----"));  // 25 stored
    EXPECT_TRUE(counter_reads(playing, "00001"));  // the F5 pass played the first
    EXPECT_EQ(counter_value(played), 25);  // played to the end, and holding
    EXPECT_EQ(counter_value(refused), 25);  // F4 refused during PLAYBACK
    EXPECT_TRUE(counter_reads(idle, "-----"));
}

TEST(AcquisitionRun, WithoutAConverterTheWarningShows) {
    test::temp_dir dir;
    test::run_result r = run(dir, "none", "shot:" + dir.file("start.png") + " F10 \"n\"");
    ASSERT_EQ(r.status, 0) << r.err;
    test::picture p = test::load_picture(dir.file("start.png"));
    ASSERT_TRUE(p.valid());
    EXPECT_EQ(p.at(410, 43), YELLOW);
    EXPECT_EQ(p.at(409, 42), LIGHTRED);
    EXPECT_EQ(p.at(561, 59), LIGHTRED);
    EXPECT_GT(colour_count(p, LIGHTRED, 411, 44, 559, 57), 40);
}

TEST(AcquisitionRun, ByDefaultNoParportMeansNoConverterNeverASimulatedOne) {
    struct stat st;
    if (::stat("/dev/parport0", &st) == 0) GTEST_SKIP() << "this machine has a parallel port";
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    test::write_file(dir.file("keys.txt"), "shot:" + dir.file("start.png") + " F10 \"n\"");
    test::run_result r = test::run_quarlen(
        dir.path, {"--video", "headless", "--printer", "file:/dev/null", "--keys", dir.file("keys.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("simulated"), std::string::npos) << r.err;
    test::picture p = test::load_picture(dir.file("start.png"));
    ASSERT_TRUE(p.valid());
    EXPECT_EQ(p.at(410, 43), YELLOW);  // "brak przetwornika"
}

TEST(AcquisitionRun, ASimulatedCardIsSaidOnceOnStderrForEachPortThatHasOne) {
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    test::write_file(dir.file("keys.txt"), "F10 \"n\"");
    test::run_result r = test::run_quarlen(dir.path, {"--video", "headless", "--lpt1", "sim:ramp", "--lpt2", "sim",
                                                      "--printer", "file:/dev/null", "--keys", dir.file("keys.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "quarlen: LPT1 is a simulated converter card (--lpt1 sim:ramp): its readings are not measurements\n"
              "quarlen: LPT2 is a simulated converter card (--lpt2 sim): its readings are not measurements\n");
}

TEST(AcquisitionRun, ABindingThatCannotBeMadeEndsWithStatus2BeforeStart) {
    struct row {
        std::vector<std::string> args;
        std::string says;
    };
    const row rows[] = {
        {{"--lpt1", "ppdev:/nonexistent/parport0"}, "--lpt1: ppdev /nonexistent/parport0: cannot open"},
        {{"--lpt2", "sim:const:300"}, "--lpt2: sim:const:N takes a whole number 0..255"},
        {{"--lpt1", "parallel"}, "--lpt1: unknown binding 'parallel'"},
    };
    for (const row& c : rows) {
        test::temp_dir dir;
        test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
        std::vector<std::string> args = {"--video", "headless", "--keys", "/dev/null"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        test::run_result r = test::run_quarlen(dir.path, args);
        EXPECT_EQ(r.status, 2) << c.args[1];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "the program must not have started";
    }
}
