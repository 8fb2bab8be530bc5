// The static main screen, probed at the pixels its layout fixes.
#include "display/main_screen.h"
#include "display/surface.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using test::pixel;

// The main screen drawn with both ports absent (no converter: the warning box shows)
// or with the simulated card on LPT1.
void draw_screen(const std::string& lpt1 = "none") {
    test::start_headless("", true, "file:/dev/null", lpt1);
    app_state.port_base = LPT1_BASE;
    app_state.display_mode = DISPLAY_READOUT;
    app_state.chart_kind = CHART_POINTS;
    app_state.speed = SPEED_FAST;
    app_state.multiplier = 1.0;
    for (auto& u : app_state.units) std::snprintf(u, sizeof u, "V  ");
    for (int16_t& s : app_state.samples) s = 99;
    app_state.chart_x = 500;
    draw_main_screen();
}

struct probe {
    int x, y, colour;
};

void expect_probes(const std::vector<probe>& probes) {
    for (const probe& p : probes) EXPECT_EQ(pixel(p.x, p.y), p.colour) << "at (" << p.x << ", " << p.y << ")";
}

// Pixels of colour c inside (l, t)-(r, b); first and last row that hold one.
struct spread {
    int count = 0, first_row = -1, last_row = -1;
};
spread colour_in(int c, int l, int t, int r, int b) {
    spread s;
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x)
            if (pixel(x, y) == c) {
                ++s.count;
                if (s.first_row < 0) s.first_row = y;
                s.last_row = y;
            }
    return s;
}

// The dotted pattern: two pixels untouched, two drawn, counted from the line's start.
bool dotted_on(int i) { return (i >> 1) & 1; }

}  // namespace

TEST(MainScreen, BackgroundTitleAndFrames) {
    draw_screen();
    // clang-format off
    expect_probes({
        {1, 1, MAGENTA}, {5, 40, MAGENTA}, {625, 200, MAGENTA}, {10, 390, MAGENTA}, {639, 479, MAGENTA},
        // title bar (3, 3)-(635, 30)
        {3, 3, YELLOW}, {635, 30, YELLOW}, {2, 3, MAGENTA}, {636, 30, MAGENTA}, {3, 31, MAGENTA},
        // work frame: 3-pixel lines in light cyan, one pixel either side of the edge
        {28, 300, MAGENTA}, {29, 300, LIGHTCYAN}, {31, 300, LIGHTCYAN}, {32, 300, MAGENTA},
        {600, 48, MAGENTA}, {600, 49, LIGHTCYAN}, {600, 51, LIGHTCYAN}, {600, 52, MAGENTA},
        {618, 200, MAGENTA}, {619, 200, LIGHTCYAN}, {621, 200, LIGHTCYAN}, {622, 200, MAGENTA},
        {400, 379, LIGHTCYAN}, {400, 381, LIGHTCYAN}, {400, 382, MAGENTA},
        {229, 300, LIGHTCYAN}, {231, 300, LIGHTCYAN}, {232, 300, MAGENTA},  // pane divider
        {130, 249, LIGHTCYAN}, {130, 251, LIGHTCYAN}, {130, 252, MAGENTA},  // dial / readout
        // the readout window's bevel (49, 289)-(201, 351)
        {49, 320, DARKGRAY}, {120, 351, DARKGRAY}, {201, 320, WHITE}, {120, 289, WHITE},
    });
    // clang-format on
    // "QUARLEN" at size 2 and the subtitle, both top-aligned at their y
    spread title = colour_in(LIGHTBLUE, 40, 3, 190, 30);
    EXPECT_GT(title.count, 100);
    EXPECT_EQ(title.first_row, 10);
    spread subtitle = colour_in(BLACK, 195, 3, 420, 30);
    EXPECT_GT(subtitle.count, 100);
    EXPECT_EQ(subtitle.first_row, 14);
    EXPECT_LE(subtitle.last_row, 21);
}

TEST(MainScreen, StatusBarLabelsAndBevelledFields) {
    draw_screen();
    expect_probes({{31, 449, LIGHTGRAY}, {609, 475, LIGHTGRAY}, {30, 447, MAGENTA}});
    struct field {
        int label_l, label_r, value_l, value_r;
    };
    const field fields[] = {{40, 85, 90, 135}, {150, 260, 265, 345}, {356, 378, 383, 418}, {425, 500, 505, 600}};
    for (const field& f : fields) {
        SCOPED_TRACE(f.label_l);
        expect_probes({{f.label_l, 452, CYAN}, {f.label_r, 472, CYAN}, {f.label_l + 1, 453, CYAN}});
        // the white label is vertically centred on y 462
        spread label = colour_in(WHITE, f.label_l, 452, f.label_r, 472);
        EXPECT_GT(label.count, 5);
        EXPECT_GE(label.first_row, 458);
        EXPECT_LE(label.last_row, 466);
        // bevel: dark left and bottom, white right and top; the white strokes come last
        const int mid = (f.value_l + f.value_r) / 2;
        // clang-format off
        expect_probes({{f.value_l, 462, DARKGRAY}, {mid, 472, DARKGRAY}, {f.value_l, 472, DARKGRAY},
                       {f.value_r, 462, WHITE}, {mid, 452, WHITE}, {f.value_l, 452, WHITE},
                       {f.value_r, 472, WHITE}});
        // clang-format on
    }
}

TEST(MainScreen, DialFaceWithItsInnerRectangleBandAndHub) {
    draw_screen();
    // clang-format off
    expect_probes({
        {60, 130, WHITE}, {200, 110, WHITE},                                        // the face
        {42, 150, DARKGRAY}, {41, 150, DARKGRAY}, {130, 223, DARKGRAY}, {130, 224, DARKGRAY},
        {220, 150, WHITE}, {221, 150, WHITE}, {130, 98, WHITE}, {130, 97, WHITE},   // double bevel
        {40, 150, MAGENTA},
        // the inner rectangle (44, 100)-(218, 221) drawn 3 pixels wide in light grey
        {43, 150, LIGHTGRAY}, {44, 150, LIGHTGRAY}, {45, 150, LIGHTGRAY}, {46, 150, WHITE},
        {217, 150, LIGHTGRAY}, {219, 150, LIGHTGRAY}, {216, 150, WHITE},
        {100, 99, LIGHTGRAY}, {100, 101, LIGHTGRAY}, {100, 102, WHITE},
        {100, 221, LIGHTGRAY}, {100, 222, LIGHTGRAY},
        // light red base band (45, 200)-(217, 220), over the rectangle's inner pixels
        {100, 210, LIGHTRED}, {45, 205, LIGHTRED}, {217, 215, LIGHTRED}, {100, 220, LIGHTRED},
        // the arc's top, tick 4 above it, and tick 1
        {130, 125, LIGHTGRAY}, {130, 122, LIGHTGRAY}, {64, 150, LIGHTGRAY},
        // the black hub: a half disc of radius 13 above (130, 197)
        {130, 188, BLACK}, {122, 194, BLACK}, {138, 194, BLACK},
    });
    // clang-format on
    EXPECT_GT(colour_in(RED, 52, 132, 72, 152).count, 5);  // the dial's "0"
    EXPECT_GT(colour_in(WHITE, 244, 340, 262, 360).count, 5);  // the chart scale's "0"
}

// Every pixel of the chart window's inside by the rule that defines it: dotted yellow
// on the border and the ten grid lines each way, light grey elsewhere.
TEST(MainScreen, ChartWindowGridIsDottedFromEachLinesStart) {
    draw_screen();
    auto grid_column = [](int x) { return x > 265 && x < 595 && (x - 265) % 30 == 0; };
    auto grid_row = [](int y) { return y > 90 && y < 350 && (y - 90) % 26 == 0; };
    int wrong = 0;
    for (int y = 90; y <= 350; ++y)
        for (int x = 266; x <= 594; ++x) {
            bool on;
            if (y == 90) on = dotted_on(x - 265);  // top border, left to right
            else if (y == 350)
                on = dotted_on(595 - x) || dotted_on(x - 265);  // bottom border right to left, grid line left to right
            else on = (grid_column(x) && dotted_on(y - 90)) || (grid_row(y) && dotted_on(x - 265));
            const int want = on ? YELLOW : LIGHTGRAY;
            if (pixel(x, y) != want && ++wrong <= 5) ADD_FAILURE() << "(" << x << ", " << y << ") is " << pixel(x, y);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(grid_column(595));  // the last vertical grid line is x = 565
}

TEST(MainScreen, ChartBevelsShareTheLeftEdge) {
    draw_screen();
    // clang-format off
    expect_probes({
        {265, 200, DARKGRAY}, {264, 200, MAGENTA},             // both bevels' left edge at 265
        {595, 200, WHITE}, {596, 200, WHITE}, {597, 200, MAGENTA},
        {400, 89, WHITE}, {400, 88, WHITE}, {400, 87, MAGENTA},
        {400, 351, DARKGRAY}, {400, 352, DARKGRAY}, {400, 353, MAGENTA},
        {265, 352, DARKGRAY}, {596, 352, WHITE}, {265, 88, WHITE},
    });
    // clang-format on
}

TEST(MainScreen, CounterBoxAndWarningWithoutAConverter) {
    draw_screen();
    // clang-format off
    expect_probes({
        {290, 45, LIGHTCYAN}, {350, 60, LIGHTCYAN}, {292, 58, LIGHTCYAN},
        {289, 52, RED}, {351, 52, RED}, {320, 44, RED}, {320, 61, RED}, {288, 52, MAGENTA},
        {410, 43, YELLOW}, {560, 58, YELLOW}, {409, 55, LIGHTRED}, {561, 55, LIGHTRED},
        {450, 42, LIGHTRED}, {450, 59, LIGHTRED}, {408, 55, MAGENTA},
    });
    // clang-format on
    spread count = colour_in(RED, 291, 46, 349, 59);  // "00000", centred on y 53
    EXPECT_GT(count.count, 40);
    EXPECT_GE(count.first_row, 49);
    EXPECT_LE(count.last_row, 57);
    EXPECT_GT(colour_in(LIGHTRED, 411, 44, 559, 57).count, 40);  // "brak przetwornika"
}

TEST(MainScreen, NoWarningWithTheCardAndStartUpDuties) {
    draw_screen("sim:const:100");
    expect_probes({{410, 43, MAGENTA}, {409, 55, MAGENTA}, {560, 58, MAGENTA}});
    for (int16_t s : app_state.samples) ASSERT_EQ(s, 0);
    EXPECT_EQ(app_state.chart_x, 267);
    EXPECT_EQ(app_state.value, 100);  // the first reading
    EXPECT_EQ(app_state.prev_value, 0);
    EXPECT_EQ(app_state.port_latch, 0x01);
    EXPECT_EQ(app_state.recording + app_state.playing, 0);
}

TEST(DrawBevel, LeavesWhiteAndThePenAtTheTopLeftInTheStyleInForce) {
    test::start_headless();
    set_line(SOLID_LINE, THICK_WIDTH);
    draw_bevel(100, 100, 200, 150);
    EXPECT_EQ(pen_x(), 100);
    EXPECT_EQ(pen_y(), 100);
    // clang-format off
    expect_probes({{99, 125, DARKGRAY}, {101, 125, DARKGRAY}, {150, 151, DARKGRAY},
                   {201, 125, WHITE}, {150, 99, WHITE}, {150, 125, BLACK}});
    // clang-format on
    set_line(SOLID_LINE, NORM_WIDTH);
    line_to(100, 300);  // drawn in the colour the bevel left
    EXPECT_EQ(pixel(100, 250), WHITE);
}
