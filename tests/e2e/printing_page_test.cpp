// From the screen to the paper: a chart drawn from the simulated card's sine, printed
// through the main loop's F8 in both qualities to the png printer, and the rendered
// pages checked dot by dot against the screen. The page geometry is the renderer's
// documented one: 240 dpi, column 0 at x 60, the first line 1/4 inch down, 1/6 inch a
// line, 1/216 inch for each unit of ESC "J", pins 1/72 inch apart.
#include "display/main_screen.h"
#include "display/surface.h"
#include "pc/sim/escp_renderer.h"
#include "printing/printing_support.h"
#include "shell/app_state.h"
#include "shell/lifecycle.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

using pc::escp::page;

constexpr int TOP_V = 54;  // the first header line
constexpr int LINE_V = 36;  // one line feed
constexpr int IMAGE_V = TOP_V + 10 * LINE_V;  // the header ends with its tenth line feed

int page_x_of_column(int c) { return 60 + 2 * c; }  // 120 dpi columns at 240 dpi
int page_y_of_units(int v) { return (v * 10 + 4) / 9; }

bool ink_between(const page& p, int x0, int x1, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (p.at(x, y)) return true;
    return false;
}

void start_station(const std::string& printer_dir) {
    pc::options o;
    o.video = "headless";
    o.keys_text = " ";
    o.lpt1 = "sim:sine:5";
    o.lpt2 = "none";
    o.printer = "png:" + printer_dir;
    o.date = "2002-12-24";
    std::string error;
    if (!pc::bind(o, error)) throw std::runtime_error(error);
    reset_app_state();
    app_state.port_base = LPT1_BASE;
    app_state.display_mode = DISPLAY_CHART;
    app_state.chart_kind = CHART_LINES;
    app_state.speed = SPEED_FAST;
    app_state.multiplier = 2.5;
    for (int i = 0; i < UNIT_COUNT; ++i) std::memcpy(app_state.units[i], "V  ", 4);
    start_graphics();
    draw_main_screen();
}

// The chart as it stood when F8 was pressed, and the page that came of it.
void check_page(const std::vector<uint8_t>& screen, const page& p, const char* quality, int date_characters) {
    int black = 0;
    for (int y = 90; y <= 353; ++y) {
        int band = (y - 90) / 8, row = (y - 90) % 8;
        int py = page_y_of_units(IMAGE_V + 26 * band + 3 * row);
        for (int x = 265; x <= 595; ++x) {
            bool dot = screen[size_t(y) * PC_SCREEN_WIDTH + x] == BLACK;
            black += dot;
            ASSERT_EQ(p.at(page_x_of_column(x - 265), py), dot) << quality << ": screen (" << x << ", " << y << ")";
        }
    }
    EXPECT_GT(black, 300) << quality << ": the trace crosses the whole window";
    // Header: the rule of 70 asterisks, "Mnoznik: 2.500000" (17 characters) on the sixth
    // line and the date on the seventh, at 24 pixels a character.
    struct line_case {
        int line;
        int characters;
    };
    for (line_case l : {line_case{0, 70}, {5, 17}, {6, date_characters}, {8, 70}}) {
        int y0 = page_y_of_units(TOP_V + LINE_V * l.line) - 1;
        int y1 = page_y_of_units(TOP_V + LINE_V * l.line + 24) + 2;
        EXPECT_TRUE(ink_between(p, 58, 80, y0, y1)) << quality << " line " << l.line;
        EXPECT_TRUE(ink_between(p, 60 + 24 * (l.characters - 1), 60 + 24 * l.characters, y0, y1))
            << quality << " line " << l.line;
        EXPECT_FALSE(ink_between(p, 60 + 24 * l.characters + 4, pc::escp::PAGE_WIDTH - 1, y0, y1))
            << quality << " line " << l.line;
    }
    // The "M" of "Mnoznik" begins with a full column of seven dots.
    for (int r = 0; r < 7; ++r)
        EXPECT_TRUE(p.at(60, page_y_of_units(TOP_V + 5 * LINE_V + 3 * r))) << quality << " M row " << r;
}

TEST(PrintingPage, TheSineChartLandsOnThePageWhereTheScreenPutIt) {
    test::temp_dir dir;
    start_station(dir.path);
    test::set_key_codes({});
    for (int pass = 0; pass < 400; ++pass) main_loop_pass();
    uint8_t* fb = pc_framebuffer();
    std::vector<uint8_t> draft_screen(fb, fb + PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT);
    test::set_key_codes({0, 66, 0, 59});  // F8, F1: draft
    main_loop_pass();
    for (int pass = 0; pass < 150; ++pass) main_loop_pass();
    std::vector<uint8_t> nlq_screen(fb, fb + PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT);
    test::set_key_codes({0, 66, 0, 60});  // F8, F2: NLQ
    main_loop_pass();
    ASSERT_NE(draft_screen, nlq_screen);  // the chart moved between the two printouts

    page draft, nlq;
    ASSERT_TRUE(pc::escp::read_page_png(dir.file("printout-1.png"), draft));
    ASSERT_TRUE(pc::escp::read_page_png(dir.file("printout-2.png"), nlq));
    EXPECT_FALSE(std::filesystem::exists(dir.file("printout-3.png")));
    const int date_characters = int(std::strlen("Data pomiaru: 24 Grudzien 2002"));
    check_page(draft_screen, draft, "draft", date_characters);
    check_page(nlq_screen, nlq, "NLQ", date_characters);
    // NLQ text is struck twice, a little offset: the same header has more ink.
    auto header_ink = [](const page& p) {
        int n = 0;
        for (int y = 50; y < page_y_of_units(IMAGE_V) - 4; ++y)
            for (int x = 0; x < pc::escp::PAGE_WIDTH; ++x) n += p.at(x, y);
        return n;
    };
    EXPECT_GT(header_ink(nlq), header_ink(draft) * 5 / 4);
    std::string prn = test::read_file(dir.file("printout-2.prn"));
    EXPECT_EQ(prn.substr(0, 4), "\r\x1bx1");
    EXPECT_EQ(prn.back(), '\x0c');
}

// The same through the station binary: a key script draws the chart, shoots the screen
// and prints in both qualities; F10 ends the run.
TEST(PrintingRun, BothQualitiesFromTheBinaryMatchTheScreenshotsTakenBeforeF8) {
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), test::config_text()
                                                  .display('2')
                                                  .chart('2')
                                                  .speed('2')
                                                  .multiplier("025")
                                                  .units("V  ", "mV ", "A  ", "mA ", "C  ")
                                                  .line_end("\n"));
    test::write_file(dir.file("keys.txt"),
                     "wait:12 shot:draft.png F8 F1\n"
                     "wait:7 shot:nlq.png F8 F2\n"
                     "F10 \"n\"\n");
    test::run_result r =
        test::run_quarlen(dir.path, {"--video", "headless", "--lpt1", "sim:sine:5", "--lpt2", "none", "--printer",
                                     "png:prints", "--date", "2003-01-02", "--keys", "keys.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each printout is named on stderr once its form feed has come.
    EXPECT_EQ(r.err,
              "quarlen: LPT1 is a simulated converter card (--lpt1 sim:sine:5): its readings are not measurements\n"
              "quarlen: printout saved as prints/printout-1.png (its ESC/P bytes in prints/printout-1.prn)\n"
              "quarlen: printout saved as prints/printout-2.png (its ESC/P bytes in prints/printout-2.prn)\n");
    test::picture draft_screen = test::load_picture(dir.file("draft.png"));
    test::picture nlq_screen = test::load_picture(dir.file("nlq.png"));
    ASSERT_TRUE(draft_screen.valid());
    ASSERT_TRUE(nlq_screen.valid());
    page draft, nlq;
    ASSERT_TRUE(pc::escp::read_page_png(dir.file("prints/printout-1.png"), draft));
    ASSERT_TRUE(pc::escp::read_page_png(dir.file("prints/printout-2.png"), nlq));
    const int date_characters = int(std::strlen("Data pomiaru: 2 Styczen 2003"));
    check_page(draft_screen.pixels, draft, "draft", date_characters);
    check_page(nlq_screen.pixels, nlq, "NLQ", date_characters);
    std::string prn = test::read_file(dir.file("prints/printout-1.prn"));
    EXPECT_NE(prn.find("\r\nMnoznik: 2.500000\r\nData pomiaru: 2 Styczen 2003\r\n"), std::string::npos);
}

// A printer that runs out of paper in the middle of the image: the run waits for the
// key, sends nothing more and carries on to F10.
TEST(PrintingRun, PaperOutInTheImageStopsWithoutAFormFeed) {
    test::temp_dir dir;
    test::write_file(
        dir.file("QUARLEN.CFG"),
        test::config_text().display('2').speed('2').units("V  ", "mV ", "A  ", "mA ", "C  ").line_end("\n"));
    test::write_file(dir.file("keys.txt"), "wait:5 F8 F1 shot:stopped.png Space F10 \"n\"");
    test::run_result r = test::run_quarlen(dir.path, {"--video", "headless", "--lpt1", "sim:ramp", "--lpt2", "none",
                                                      "--printer", "file:out.prn,paper=2000", "--keys", "keys.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string out = test::read_file(dir.file("out.prn"));
    EXPECT_EQ(out.size(), 2000u);
    EXPECT_EQ(out.find('\x0c', out.find("\x1bL")), std::string::npos);
    test::picture stopped = test::load_picture(dir.file("stopped.png"));
    ASSERT_TRUE(stopped.valid());
    // While the key was awaited, the box showed the reason.
    printing_test::box shown;
    for (int y = 400; y <= 440; ++y)
        for (int x = 20; x <= 620; ++x) shown.push_back(uint8_t(stopped.at(x, y)));
    test::start_headless();
    EXPECT_TRUE(printing_test::message_line_is(shown, "Brak papieru - przerwanie drukowania "));
}

}  // namespace
