// A whole run of the binary that changes every setting through the configuration menus,
// checked on its screenshots and on the rewritten QUARLEN.CFG.
#include "config/menu_keys.h"
#include "display/surface.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace menu_test;

namespace {

// LPT1, readout, lines, fast, 1.0, unit 0.
const std::string START_CONFIG = test::config_text().chart('2').speed('2').units("V  ", "mA ", "kg ", "  %", "A  ");
// LPT2, strip chart with points, recorder, 1.3, "Ohm" as unit 1 and selected.
const std::string END_CONFIG = test::config_text()
                                   .port('2')
                                   .display('2')
                                   .multiplier("013")
                                   .units("V  ", "Ohm", "kg ", "  %", "A  ")
                                   .unit_index('1');

// The converter answers 100 on LPT1 and 200 on LPT2, so the picture tells which port
// the readings came through.
const char* const SCRIPT = R"(
F1 shot:menu.png
F1 shot:port.png F2                      # LPT2
F2 shot:display.png F4 shot:menu_after_gauge.png
F3 shot:multiplier.png "+" "+" "+" Esc   # 1.3
F4 shot:units.png F2 shot:unit_chosen.png "Ohm"
F5 shot:speed.png F1                     # recorder
Esc shot:main.png
wait:20000 F8 Esc shot:main_after_needle.png
F1 shot:menu_with_gauge.png
F2 F2 Esc                                # strip chart with points
wait:30000 F10 "t"
)";

// The leftmost x at or after from where a line of a bar (rows y-5..y+5) has the colour.
int first_lit_x(const frame& f, int y, int colour, int from) {
    for (int x = from; x < 620; ++x)
        for (int r = y - 5; r <= y + 5; ++r)
            if (f[r * PC_SCREEN_WIDTH + x] == colour) return x;
    return -1;
}

// Each entry of a bar starts in its column: the first lit pixel of the key name and of
// the meaning, looking from the blank cell before it, lies in cell 30 + 8c.
void expect_entries_at(const frame& f, const std::vector<int>& columns) {
    for (int c : columns) {
        int from = c == 0 ? 22 : 30 + 8 * c - 8;
        int key = first_lit_x(f, 410, BLUE, from), meaning = first_lit_x(f, 425, YELLOW, from);
        EXPECT_GE(key, 30 + 8 * c) << "key name of column " << c;
        EXPECT_LE(key, 37 + 8 * c) << "key name of column " << c;
        EXPECT_GE(meaning, 30 + 8 * c) << "meaning of column " << c;
        EXPECT_LE(meaning, 37 + 8 * c) << "meaning of column " << c;
    }
}

bool near(const frame& f, int x, int y, int colour) { return any_pixel(f, x - 1, y - 1, x + 1, y + 1, colour); }

class MenusRun : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new test::temp_dir;
        test::write_file(dir->file("QUARLEN.CFG"), START_CONFIG);
        test::write_file(dir->file("keys.txt"), SCRIPT);
        result = test::run_quarlen(
            dir->path, {"--video", "headless", "--lpt1", "sim:const:100", "--lpt2", "sim:const:200", "--printer",
                        "file:/dev/null", "--keys", "keys.txt", "--screenshot", "end.png"});
    }
    static void TearDownTestSuite() { delete dir; }
    static frame shot(const char* name) {
        test::picture p = test::load_picture(dir->file(name));
        EXPECT_TRUE(p.valid()) << name;
        return p.valid() ? p.pixels : frame(PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT, 0);
    }
    static test::temp_dir* dir;
    static test::run_result result;
};
test::temp_dir* MenusRun::dir;
test::run_result MenusRun::result;

TEST_F(MenusRun, EndsNormallyAndTheRewrittenFileCarriesEveryChange) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(test::read_file(dir->file("QUARLEN.CFG")), END_CONFIG);
}

TEST_F(MenusRun, EveryBarShowsEachMeaningUnderItsKeyName) {
    struct bar {
        const char* shot;
        const char* keys;
        const char* names;
        std::vector<int> columns;
    };
    const bar bars[] = {
        {"menu.png", MENU_KEYS, MENU_NAMES, {0, 6, 20, 29, 40, 66}},
        {"port.png", PORT_KEYS, PORT_NAMES, {0, 7, 64}},
        {"display.png", DISPLAY_KEYS, DISPLAY_NAMES, {0, 7, 25, 43, 63}},
        {"speed.png", SPEED_KEYS, SPEED_NAMES, {0, 13, 21, 65}},
        {"main.png", MAIN_KEYS, MAIN_NAMES, {0, 14, 22, 31, 43, 53, 66}},
    };
    for (const bar& b : bars) {
        SCOPED_TRACE(b.shot);
        frame f = shot(b.shot);
        EXPECT_EQ(bar_mismatch(f, b.keys, b.names), "");
        expect_entries_at(f, b.columns);
    }
}

TEST_F(MenusRun, EditorBarsShowTheirKeysAndTexts) {
    frame m = shot("multiplier.png");
    EXPECT_TRUE(any_pixel(m, 38, 416, 45, 424, BLUE));  // " Mnożnik: "
    EXPECT_TRUE(any_pixel(m, 120, 412, 135, 428, BLUE));  // "1" at size 2
    EXPECT_FALSE(any_pixel(m, 136, 412, 185, 428, BLUE));
    EXPECT_TRUE(any_pixel(m, 190, 407, 205, 422, YELLOW));  // "+"
    EXPECT_TRUE(any_pixel(m, 190, 423, 205, 438, YELLOW));  // "-"

    frame u = shot("units.png");
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(any_pixel(u, 90 + 100 * i, 408, 105 + 100 * i, 416, BLUE)) << "F" << i + 1;
        EXPECT_TRUE(any_pixel(u, 90 + 100 * i, 422, 137 + 100 * i, 438, YELLOW)) << "label " << i;
    }
    frame chosen = shot("unit_chosen.png");  // "mA " white on black in slot 1
    EXPECT_TRUE(any_pixel(chosen, 190, 419, 240, 438, BLACK));
    EXPECT_TRUE(any_pixel(chosen, 190, 419, 240, 438, WHITE));
    EXPECT_FALSE(any_pixel(chosen, 190, 419, 240, 438, YELLOW));
}

TEST_F(MenusRun, MenuBarIsThinWhileBarsAfterANeedleMoveAreThick) {
    // The wipe of F4 leaves a thick line, but the menu redraws the status panel first.
    EXPECT_EQ(bar_frame_width(shot("menu_after_gauge.png")), 1);
    // Back in the main loop the needle moved to the new port's reading; the main bar
    // drawn after the F8 refusal takes the thick line the gauge left.
    EXPECT_EQ(bar_frame_width(shot("main_after_needle.png")), 3);
    EXPECT_EQ(bar_frame_width(shot("menu_with_gauge.png")), 1);
}

TEST_F(MenusRun, NextPassesReadTheNewPortAndShowTheNewDisplayAtTheNewSpeed) {
    // Gauge: the needle of 200 (LPT2) stands, the one of 100 (LPT1) was erased.
    frame g = shot("menu_with_gauge.png");
    EXPECT_TRUE(near(g, 150, 162, BLACK));
    EXPECT_TRUE(near(g, 121, 159, WHITE));
    EXPECT_FALSE(near(g, 121, 159, BLACK));

    // Strip chart with points at the recorder pace: 30 s give four readings (9, 18 and
    // 27 s, and the one the F10 key cut short), all on the row of 200.
    frame end = shot("end.png");
    int points = 0, elsewhere = 0;
    for (int x = 266; x <= 592; ++x) {
        for (int y = 91; y <= 349; ++y) {
            if (end[y * PC_SCREEN_WIDTH + x] != BLACK) continue;
            if (y == 349 - 200) ++points;
            else ++elsewhere;
        }
    }
    EXPECT_GE(points, 3);
    EXPECT_LE(points, 5);
    EXPECT_EQ(elsewhere, 0);
}

}  // namespace
