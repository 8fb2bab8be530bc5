// The surface's primitives, each checked by the rule that defines it.
#include "display/fonts.h"
#include "display/surface.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

namespace {

using test::pixel;

// The colour of a pixel that nothing has drawn on since the screen was opened or cleared. Tests
// that fill a background first compare against that fill colour instead.
constexpr int BG = 0;

// The dotted pattern 0xCCCC: pixel i of a line (counted from its starting pixel) is drawn
// when bit i of the pattern is set: two clear, two set.
bool dotted_drawn(int i) { return (i % 4) >= 2; }

// Both ranges are inclusive, and an upside-down range gives an empty set. Because a set has no
// drawing order and no duplicates, two drawings can be compared whole, and its size over the full
// screen reveals stray pixels that a check along the expected shape would miss.
std::set<std::pair<int, int>> pixels_of(int colour, int x0, int y0, int x1, int y1) {
    std::set<std::pair<int, int>> s;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (pixel(x, y) == colour) s.insert({x, y});
    return s;
}

TEST(Surface, OpenGraphicsClearsAndResetsTheDrawingState) {
    test::start_headless();
    set_color(4);
    set_fill(SOLID_FILL, 2);
    set_line(DOTTED_LINE, NORM_WIDTH);
    set_text(SMALL_FONT, 4);
    set_text_align(LEFT_TEXT, CENTER_TEXT);
    // Colour 2 over the whole screen makes the later clear visible. Like the colour, line, text
    // and pen settings around it, it differs from what is expected after open_graphics, so a
    // setting that survived would show in the checks below.
    fill_bar(0, 0, 639, 479);
    move_to(100, 100);
    open_graphics();

    EXPECT_EQ(pixel(320, 240), BG);
    EXPECT_EQ(pen_x(), 0);
    EXPECT_EQ(pen_y(), 0);
    line_to(20, 0);  // colour 15, solid, 1 pixel
    for (int x = 0; x <= 20; ++x) ASSERT_EQ(pixel(x, 0), 15) << x;
    EXPECT_EQ(pixel(5, 1), BG);
    fill_bar(50, 50, 52, 52);
    EXPECT_EQ(pixel(51, 51), 15);
    draw_text(100, 100, "H");  // 8x8 font, size 1, top-aligned: row 0 of H at y 100
    EXPECT_EQ(pixel(100, 100), 15);
    EXPECT_EQ(pixel(100, 99), BG);
    EXPECT_EQ(pixel(100, 106), 15);
    // The H has ink in rows 0 to 6 and a blank row 7. Centred alignment left over from before
    // would move the glyph up to y 96, and size 2 would put ink at y 107.
    EXPECT_EQ(pixel(100, 107), BG);
}

// A screen whose mode cannot be entered.
struct failing_video final : pc::video_device {
    // Detection succeeds here, so the one failure this device produces comes from open, and its
    // text is what open_graphics has to hand back.
    void detect(pc_adapter_kind* a, pc_video_mode* m) override {
        *a = PC_ADAPTER_VGA;
        *m = PC_MODE_640X480X16;
    }
    const char* open() override { return "no 640x480 mode"; }
    void close() override {}
    void service(bool) override {}
};

// The surface only reports the failure; start-up says it and ends the program.
TEST(Surface, OpenGraphicsFailureIsReportedAndChangesNothing) {
    test::start_headless();
    set_color(4);
    move_to(7, 8);
    // The device is replaced after the headless start, so there is already a working screen,
    // colour and pen position that the failed open could disturb. The unique_ptr hands ownership
    // over.
    pc::set_video(std::make_unique<failing_video>());
    EXPECT_STREQ(open_graphics(), "no 640x480 mode");
    EXPECT_EQ(pen_x(), 7);
    // The pen already stands at (7, 8), so this line is a single pixel. Finding it in colour 4
    // shows that the colour survived and that the earlier screen can still be drawn on.
    line_to(7, 8);
    EXPECT_EQ(pixel(7, 8), 4);
}

// A rectangle saved and put back elsewhere: row by row at the buffer's pitch, corners
// included, and what lies off the screen neither read nor written.
TEST(Surface, SavedImageComesBackWhereItIsPut) {
    test::start_headless();
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x) put_pixel(636 + x, 10 + y, (x + 4 * y) % 16);
    constexpr int PITCH = 8;
    uint8_t saved[5 * PITCH];
    std::memset(saved, 0xAA, sizeof saved);
    save_image(636, 10, 641, 14, saved, PITCH);  // two columns past the right edge
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(saved[y * PITCH + x], x < 4 ? (x + 4 * y) % 16 : 0xAA) << x << "," << y;

    put_image(100, 200, 105, 204, saved, PITCH);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(pixel(100 + x, 200 + y), (x + 4 * y) % 16) << x << "," << y;
    EXPECT_EQ(pixel(99, 200), BG);
    EXPECT_EQ(pixel(100, 205), BG);

    put_image(-2, -1, 1, 3, saved, PITCH);  // partly off the top left: the rest lands
    EXPECT_EQ(pixel(0, 0), (2 + 4 * 1) % 16);
    EXPECT_EQ(pixel(1, 2), (3 + 4 * 3) % 16);

    // Compared in place: equal where it was put, off the edge included, until one pixel
    // (the last row's last column) differs.
    EXPECT_TRUE(image_equals(100, 200, 103, 204, saved, PITCH));
    EXPECT_TRUE(image_equals(636, 10, 641, 14, saved, PITCH));
    EXPECT_FALSE(image_equals(100, 200, 106, 204, saved, PITCH));  // one column past what was put
    put_pixel(103, 204, (3 + 4 * 4 + 1) % 16);
    EXPECT_FALSE(image_equals(100, 200, 103, 204, saved, PITCH));
}

TEST(Surface, ClearScreenBlanksAndParksThePen) {
    test::start_headless();
    set_fill(SOLID_FILL, 9);
    fill_bar(0, 0, 639, 479);
    move_to(33, 44);
    clear_screen();
    EXPECT_EQ(pixel(0, 0), BG);
    EXPECT_EQ(pixel(639, 479), BG);
    EXPECT_EQ(pen_x(), 0);
    EXPECT_EQ(pen_y(), 0);
}

// One line together with the walk its pattern should follow: pixel i lies at start + i * step.
// Horizontal lines count from the first point given, while vertical and diagonal ones count from
// the upper end whichever way round they are passed.
struct dotted_case {
    const char* name;
    int x1, y1, x2, y2;
    int start_x, start_y;  // the starting pixel: upper end, or the first point given
    int step_x, step_y;
};

TEST(Surface, DottedPhaseStartsAtTheLinesStartingPixel) {
    const dotted_case cases[] = {
        {"horizontal left to right", 100, 50, 130, 50, 100, 50, 1, 0},
        {"horizontal right to left", 130, 50, 100, 50, 130, 50, -1, 0},
        {"vertical top to bottom", 60, 100, 60, 131, 60, 100, 0, 1},
        {"vertical bottom to top", 60, 131, 60, 100, 60, 100, 0, 1},
        {"diagonal given bottom to top", 200, 131, 230, 101, 230, 101, -1, 1},
        {"diagonal given top to bottom", 200, 101, 230, 131, 200, 101, 1, 1},
    };
    for (const auto& c : cases) {
        test::start_headless();
        set_color(14);
        set_line(DOTTED_LINE, NORM_WIDTH);
        draw_line(c.x1, c.y1, c.x2, c.y2);
        // A line has one pixel for each step along its longer axis, plus the first: x 100 to 130
        // gives 31. At these lengths, counting from the wrong end would change the pattern; pixel
        // 30 is drawn, but as pixel 0 it would be clear.
        const int n = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1)) + 1;
        for (int i = 0; i < n; ++i) {
            const int x = c.start_x + i * c.step_x, y = c.start_y + i * c.step_y;
            ASSERT_EQ(pixel(x, y), dotted_drawn(i) ? 14 : BG) << c.name << ", pixel " << i;
        }
        // Each full group of four contributes two drawn pixels, and a remainder contributes what
        // it has beyond its first two. For 31 pixels that is 7 * 2 + 1 = 15, for 32 it is 16. A
        // larger count means ink off the line.
        EXPECT_EQ(pixels_of(14, 0, 0, 639, 479).size(), size_t(n / 4 * 2 + std::max(0, n % 4 - 2)))
            << c.name << ": pixels off the line";
    }
}

// A 3-pixel line is the 1-pixel line plus one pixel either side across its minor axis.
TEST(Surface, ThickLinesAddAPixelEitherSideAcrossTheMinorAxis) {
    // clang-format off
    struct thick_case {
        const char* name;
        int x1, y1, x2, y2;
    } cases[] = {
        {"horizontal", 100, 100, 140, 100},
        {"vertical", 100, 100, 100, 140},
        {"diagonal, shallow", 100, 100, 160, 120},
        {"diagonal, steep", 100, 100, 115, 160},
        {"diagonal, 45 degrees", 100, 140, 140, 100},
    };
    // clang-format on
    for (const auto& c : cases) {
        test::start_headless();
        set_color(2);
        // Drawn before set_line is called, so this is the 1-pixel line from which the expected
        // thick one is built.
        draw_line(c.x1, c.y1, c.x2, c.y2);
        const auto thin = pixels_of(2, 0, 0, 639, 479);
        // Without this the thin line's pixels would be counted as part of the thick one. The
        // current colour has to outlast the clear, because the second line is also looked for in
        // colour 2.
        clear_screen();
        set_line(SOLID_LINE, THICK_WIDTH);
        draw_line(c.x1, c.y1, c.x2, c.y2);
        const auto thick = pixels_of(2, 0, 0, 639, 479);

        // A tie counts as x-major, so the 45 degree line, 40 by 40, is thickened above and below
        // and not to the sides.
        const bool x_major = std::abs(c.x2 - c.x1) >= std::abs(c.y2 - c.y1);
        // Neighbouring columns or rows of a sloping line widen onto the same pixels; the set
        // merges them. The ends get no extra length along the major axis.
        std::set<std::pair<int, int>> expected;
        for (auto [x, y] : thin) {
            expected.insert({x, y});
            if (x_major) {
                expected.insert({x, y - 1});
                expected.insert({x, y + 1});
            } else {
                expected.insert({x - 1, y});
                expected.insert({x + 1, y});
            }
        }
        EXPECT_EQ(thick, expected) << c.name;
    }
}

TEST(Surface, RectangleEdgesRunTopRightBottomLeft) {
    test::start_headless();
    set_color(11);
    set_line(DOTTED_LINE, NORM_WIDTH);
    // 20 pixels across, so a bottom edge drawn left to right would show another phase.
    const int l = 10, t = 10, r = 30, b = 23;
    draw_rect(l, t, r, b);
    auto on = [](int x, int y) { return pixel(x, y) == 11; };
    // Corners are left out here and in the next loop because two edges meet there, and a gap in
    // one may be covered by the other.
    for (int x = l + 1; x < r; ++x) {
        EXPECT_EQ(on(x, t), dotted_drawn(x - l)) << "top x " << x;
        EXPECT_EQ(on(x, b), dotted_drawn(r - x)) << "bottom x " << x;
    }
    // Both sides are counted from the top, even though the left edge comes last and runs upwards:
    // a vertical line takes its phase from its upper end. The bottom edge, being horizontal,
    // counts from the right.
    for (int y = t + 1; y < b; ++y) {
        EXPECT_EQ(on(r, y), dotted_drawn(y - t)) << "right y " << y;
        EXPECT_EQ(on(l, y), dotted_drawn(y - t)) << "left y " << y;  // upper end first
    }
    // Each corner is drawn when either of its two edges draws it.
    EXPECT_EQ(on(l, t), dotted_drawn(0) || dotted_drawn(0));
    // The offsets that occur at the corners are 0, r - l = 20 and b - t = 13, with remainders 0, 0
    // and 1 modulo 4. All of them fall in the clear half of the pattern, so with these sizes all
    // four corners are expected blank.
    EXPECT_EQ(on(r, t), dotted_drawn(r - l) || dotted_drawn(0));
    EXPECT_EQ(on(r, b), dotted_drawn(b - t) || dotted_drawn(0));
    EXPECT_EQ(on(l, b), dotted_drawn(r - l) || dotted_drawn(b - t));
}

TEST(Surface, FillBarTakesCornersInEitherOrder) {
    const int corners[][4] = {{20, 30, 40, 35}, {40, 35, 20, 30}, {40, 30, 20, 35}, {20, 35, 40, 30}};
    for (const auto& c : corners) {
        test::start_headless();
        set_color(3);
        set_fill(SOLID_FILL, 6);
        fill_bar(c[0], c[1], c[2], c[3]);
        // Both corners belong to the bar: 40 - 20 + 1 = 21 columns by 35 - 30 + 1 = 6 rows. The
        // exact count and the loop below together leave no room for a missing or an extra pixel.
        EXPECT_EQ(pixels_of(6, 0, 0, 639, 479).size(), size_t(21 * 6)) << c[0] << "," << c[1];
        for (int y = 30; y <= 35; ++y)
            for (int x = 20; x <= 40; ++x) ASSERT_EQ(pixel(x, y), 6) << x << "," << y;
        // Colour 3 is set as the drawing colour just so that an outline, if one were drawn, could
        // be told from the fill.
        EXPECT_TRUE(pixels_of(3, 0, 0, 639, 479).empty()) << "a bar has no outline";
    }
}

TEST(Surface, DrawingIsClippedToTheScreen) {
    test::start_headless();
    set_fill(SOLID_FILL, 5);
    fill_bar(0, 0, 640, 480);  // the main screen's background reaches one past the edge
    EXPECT_EQ(pixels_of(5, 0, 0, 639, 479).size(), size_t(640 * 480));

    test::start_headless();
    set_fill(SOLID_FILL, 5);
    fill_bar(-10, -10, 5, 5);
    fill_bar(630, 470, 700, 900);
    // The first bar keeps x and y 0 to 5, which is 36 pixels; the second keeps x 630 to 639 and y
    // 470 to 479, which is 100.
    EXPECT_EQ(pixels_of(5, 0, 0, 639, 479).size(), size_t(36 + 100));
    EXPECT_EQ(pixel(5, 5), 5);
    EXPECT_EQ(pixel(639, 479), 5);

    // Lines that leave the screen neither wrap onto the next row nor lose their phase.
    clear_screen();
    set_color(7);
    // If the row were overrun, x 640 on row 10 would appear as x 0 on row 11, which is the pixel
    // checked below. The vertical line after it is checked the same way at the top of its column.
    draw_line(630, 10, 700, 10);
    draw_line(600, 479, 600, 520);
    set_line(DOTTED_LINE, NORM_WIDTH);
    // The pattern counts from the off-screen start, so x 0 is pixel 3 and drawn, and x 1 is pixel
    // 4 and clear. Clipping by moving the start to x 0 would restart the pattern. The vertical
    // line enters the screen at pixel 5 in the same way.
    draw_line(-3, 100, 10, 100);
    draw_line(300, -5, 300, 6);
    EXPECT_EQ(pixel(639, 10), 7);
    EXPECT_EQ(pixel(0, 11), BG);
    EXPECT_EQ(pixel(600, 479), 7);
    EXPECT_EQ(pixel(600, 0), BG);
    for (int x = 0; x <= 10; ++x) EXPECT_EQ(pixel(x, 100) == 7, dotted_drawn(x + 3)) << x;
    for (int y = 0; y <= 6; ++y) EXPECT_EQ(pixel(300, y) == 7, dotted_drawn(y + 5)) << y;

    clear_screen();
    set_line(SOLID_LINE, THICK_WIDTH);
    // Of the drawing from here to the checks, just the thick line along the top edge has its
    // pixels examined, at (639, 1), its lower extra row. The others must get through coordinates
    // beyond the screen without failing; the size 2 text crosses both the right and the bottom
    // edge.
    draw_line(-20, -30, 700, 500);
    draw_line(0, 0, 639, 0);  // the extra row above lies off the screen
    set_text(DEFAULT_FONT, 2);
    draw_text(630, 475, "WW");
    put_pixel(-1, 0, 7);
    put_pixel(640, 479, 7);
    EXPECT_EQ(pixel(639, 1), 7);
    EXPECT_EQ(get_pixel(-1, 0), 0);
    // Row 1 now holds colour 7 from x 0 on, so a read that ran on from (640, 0) into the next row
    // would return 7 and not 0.
    EXPECT_EQ(get_pixel(640, 0), 0);
    EXPECT_EQ(get_pixel(0, 480), 0);
}

// Three separate ways in are covered: the drawing colour, the fill colour and put_pixel. 0x1E
// becomes 14, 0x27 becomes 7 and 0xFD becomes 13.
TEST(Surface, ColoursAboveFifteenActAsTheirLowFourBits) {
    test::start_headless();
    set_color(0x1E);
    draw_line(0, 0, 3, 0);
    set_fill(SOLID_FILL, 0x27);
    fill_bar(0, 2, 3, 2);
    put_pixel(0, 4, 0xFD);
    EXPECT_EQ(get_pixel(1, 0), 14);
    EXPECT_EQ(get_pixel(1, 2), 7);
    EXPECT_EQ(get_pixel(0, 4), 13);
}

TEST(Surface, PutAndGetPixel) {
    test::start_headless();
    // All sixteen are written before any is read, so a write that spoiled its left neighbour would
    // be noticed.
    for (int c = 0; c < 16; ++c) put_pixel(100 + c, 200, c);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(get_pixel(100 + c, 200), c);
    EXPECT_EQ(get_pixel(99, 200), BG);
}

TEST(Surface, LineToDrawsFromThePenAndLeavesItAtTheEnd) {
    test::start_headless();
    set_color(12);
    move_to(10, 20);
    EXPECT_EQ(pixel(10, 20), BG) << "move_to draws nothing";
    line_to(10, 30);
    EXPECT_EQ(pen_x(), 10);
    EXPECT_EQ(pen_y(), 30);
    // Starts where the previous line_to ended, so the two calls form an L that shares the pixel
    // (10, 30).
    line_to(25, 30);
    for (int y = 20; y <= 30; ++y) EXPECT_EQ(pixel(10, y), 12);
    for (int x = 10; x <= 25; ++x) EXPECT_EQ(pixel(x, 30), 12);
    // These three take their own coordinates, so the pen must still be at (25, 30), the end of the
    // last line_to, afterwards.
    draw_line(0, 0, 5, 5);
    fill_bar(0, 0, 1, 1);
    draw_rect(50, 50, 60, 60);
    EXPECT_EQ(pen_x(), 25) << "only move_to, line_to and clear_screen move the pen";
    EXPECT_EQ(pen_y(), 30);
}

// Even-odd point-in-polygon for a pixel centre.
bool inside(const point* p, int n, double x, double y) {
    bool in = false;
    // Walks each edge from point j to point i and flips the answer when the edge crosses the ray
    // going right from (x, y). An edge whose ends are on the same side of y is skipped, which also
    // keeps horizontal edges, and the zero-length one in a list that repeats its first point, from
    // dividing by zero.
    for (int i = 0, j = n - 1; i < n; j = i++)
        if ((p[i].y > y) != (p[j].y > y) && x < p[j].x + (y - p[j].y) * (p[i].x - p[j].x) / double(p[i].y - p[j].y))
            in = !in;
    return in;
}

// Distance from a pixel to the nearest edge of a closed list.
double edge_distance(const point* p, int n, double x, double y) {
    double best = 1e9;
    // n points make n - 1 edges here, so the list must end with its first point again; the closing
    // edge is not added as it is in inside.
    for (int i = 0; i + 1 < n; ++i) {
        const double ax = p[i].x, ay = p[i].y, bx = p[i + 1].x, by = p[i + 1].y;
        const double len2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        // t says how far along the edge the nearest point lies, 0 at its start and 1 at its end.
        // An edge of no length uses its start.
        double t = len2 > 0 ? ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / len2 : 0;
        // Beyond the ends, the distance is measured to the end point. For the edge (62, 297) to
        // (84, 297) and the pixel (90, 297), t is 28 / 22, clamped to 1, and the distance is 6.
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(x - (ax + t * (bx - ax)), y - (ay + t * (by - ay))));
    }
    return best;
}

TEST(Surface, PolygonIsFilledInsideAndOutlinedInTheCurrentColour) {
    // Segments a (top) and g (middle) of a seven-segment digit cell at (60, 340).
    const point segment_a[] = {{62, 297}, {84, 297}, {80, 301}, {66, 301}, {62, 297}};
    const point segment_g[] = {{63, 318}, {65, 320}, {80, 320}, {82, 318}, {80, 316}, {65, 316}, {63, 318}};
    const struct {
        const point* p;
        int n;
    } shapes[] = {{segment_a, 5}, {segment_g, 7}};
    for (const auto& s : shapes) {
        test::start_headless();
        set_fill(SOLID_FILL, 8);
        // A background of 8 lets an outside pixel be told from the fill, 10, and the outline, 1.
        fill_bar(40, 280, 110, 340);
        set_color(1);
        set_fill(SOLID_FILL, 10);
        fill_polygon(s.p, s.n);
        for (int i = 0; i < s.n; ++i) EXPECT_EQ(pixel(s.p[i].x, s.p[i].y), 1) << "vertex " << i;
        int interior = 0;
        for (int y = 285; y <= 335; ++y) {
            for (int x = 45; x <= 105; ++x) {
                const int c = pixel(x, y);
                const double d = edge_distance(s.p, s.n, x, y);
                // Pixels fall into three bands by distance from the ideal edge. Beyond 1 they must
                // be pure fill or background, under 0.5 they must be outline, and in between
                // either is accepted, because that is where line rounding decides.
                if (d > 1.0) {
                    if (inside(s.p, s.n, x, y)) {
                        ASSERT_EQ(c, 10) << "inside " << x << "," << y;
                        ++interior;
                    } else {
                        ASSERT_EQ(c, 8) << "outside " << x << "," << y;
                    }
                } else if (d < 0.5) {
                    ASSERT_EQ(c, 1) << "on the outline " << x << "," << y;
                } else {
                    ASSERT_TRUE(c == 1 || c == (inside(s.p, s.n, x, y) ? 10 : 8)) << x << "," << y;
                }
            }
        }
        // Guards against the inside check passing without testing anything. The shapes are so thin
        // that just their middle row lies more than 1 from the edges: for segment_a that is y 299,
        // x 66 to 80, 15 pixels.
        EXPECT_GT(interior, 10);
    }
}

TEST(Surface, PolygonOutlineTakesTheLineStyle) {
    test::start_headless();
    set_color(1);
    set_fill(SOLID_FILL, 10);
    set_line(SOLID_LINE, THICK_WIDTH);
    const point square[] = {{100, 100}, {120, 100}, {120, 120}, {100, 120}, {100, 100}};
    fill_polygon(square, 5);
    // The 3-pixel top edge at y 100 covers y 99 to 101, so it reaches one pixel outside the square
    // and one into the fill. The right edge at x 120 likewise reaches x 121.
    EXPECT_EQ(pixel(110, 99), 1);
    EXPECT_EQ(pixel(110, 101), 1);
    EXPECT_EQ(pixel(121, 110), 1);
    EXPECT_EQ(pixel(110, 110), 10);
    EXPECT_EQ(pixel(110, 97), BG);
}

TEST(Surface, ArcKeepsItsRadiusAndAngles) {
    test::start_headless();
    set_color(7);
    draw_arc(130, 215, 45, 135, 90);
    int count = 0;
    for (int y = 100; y <= 230; ++y) {
        for (int x = 30; x <= 230; ++x) {
            if (pixel(x, y) != 7) continue;
            ++count;
            // Screen y grows downwards while angles turn anticlockwise, so y is subtracted from
            // the centre to make up positive. The scanned box includes the centre, so radii drawn
            // by mistake would fail the distance check.
            const double dx = x - 130, dy = 215 - y;
            EXPECT_NEAR(std::hypot(dx, dy), 90.0, 0.75) << x << "," << y;
            const double a = std::atan2(dy, dx) * 180.0 / M_PI;
            EXPECT_GE(a, 45.0 - 0.5) << x << "," << y;
            EXPECT_LE(a, 135.0 + 0.5) << x << "," << y;
        }
    }
    // Each end of the arc is drawn to within a pixel of where it ideally lies.
    auto drawn_near = [](double x, double y) {
        // int() drops less than one, so int - 1 to int + 2 takes in every pixel within 1 of the
        // point on that axis; hypot then rejects the corners of the window.
        for (int py = int(y) - 1; py <= int(y) + 2; ++py)
            for (int px = int(x) - 1; px <= int(x) + 2; ++px)
                if (pixel(px, py) == 7 && std::hypot(px - x, py - y) <= 1.0) return true;
        return false;
    };
    // About 63.6, which puts the ideal ends near (193.6, 151.4) and (66.4, 151.4).
    const double c45 = 90 * std::cos(M_PI / 4);
    EXPECT_TRUE(drawn_near(130 + c45, 215 - c45)) << "the 45 degree end";
    EXPECT_TRUE(drawn_near(130 - c45, 215 - c45)) << "the 135 degree end";
    EXPECT_EQ(pixel(130, 125), 7) << "the top of the arc";
    // Between these angles the arc is never steeper than 45 degrees, so one pixel per column gives
    // about 2 * 63.6 = 127. The limit allows for a few less at the ends, but not for a broken arc.
    EXPECT_GT(count, 120);  // a quarter circle of radius 90 is about 141 pixels long
}

TEST(Surface, SectorIsFilledAndOutlinedAsAHalfDisc) {
    test::start_headless();
    set_fill(SOLID_FILL, 15);
    fill_bar(100, 170, 160, 220);
    set_color(4);
    set_fill(SOLID_FILL, 0);
    fill_sector(130, 197, 0, 180, 13);
    for (int y = 170; y <= 220; ++y) {
        for (int x = 100; x <= 160; ++x) {
            // The limits 12.4 and 13.6 leave 0.6 on either side of radius 13 for rounding. In that
            // band, and along the straight edge at y 197, outline or fill is accepted but the
            // background 15 is not, so the edge can have no holes.
            const double r = std::hypot(x - 130, y - 197);
            const int c = pixel(x, y);
            if (y > 197 || r > 13.6) ASSERT_EQ(c, 15) << "outside " << x << "," << y;
            else if (y < 197 && r < 12.4) ASSERT_EQ(c, 0) << "inside " << x << "," << y;
            else ASSERT_TRUE(c == 4 || c == 0) << x << "," << y;
        }
    }
    EXPECT_EQ(pixel(130, 184), 4) << "the arc";
    EXPECT_EQ(pixel(123, 197), 4) << "the radius along 180 degrees";
    EXPECT_EQ(pixel(137, 197), 4) << "the radius along 0 degrees";
}

// ---- text ----------------------------------------------------------------------------

// Checks that the glyph rows of `rows` stand at (x, top) at size s in colour c, over a
// background of colour bg that shows wherever a bit is clear.
void expect_glyph(const uint8_t* rows, int x, int top, int s, int c, int bg, const char* what) {
    // A failed ASSERT leaves this helper and not the test that called it, so the caller goes on
    // with its next check.
    for (int r = 0; r < 8 * s; ++r)
        for (int col = 0; col < 8 * s; ++col) {
            // The high bit is the leftmost column, and each bit covers s by s screen pixels. At
            // size 2, screen row 5 and column 5 both come from index 2, so the mask is 0x20.
            const bool set = rows[r / s] & (0x80 >> (col / s));
            ASSERT_EQ(pixel(x + col, top + r), set ? c : bg) << what << " row " << r << " col " << col;
        }
}

TEST(SurfaceText, BitmapTextAlignmentAndSizes) {
    // clang-format off
    const struct {
        int size, valign, y, top;
    } cases[] = {
        {1, TOP_TEXT, 100, 100},
        {1, CENTER_TEXT, 100, 96},   // rows y-4 .. y+3
        {2, TOP_TEXT, 100, 100},
        {2, CENTER_TEXT, 100, 92},   // rows y-8 .. y+7
    };
    // clang-format on
    for (const auto& c : cases) {
        test::start_headless();
        set_fill(SOLID_FILL, 3);
        fill_bar(0, 60, 639, 140);
        set_color(14);
        set_text(DEFAULT_FONT, c.size);
        set_text_align(LEFT_TEXT, c.valign);
        draw_text(50, c.y, "Ag");
        expect_glyph(bitmap_font['A'], 50, c.top, c.size, 14, 3, "A");
        expect_glyph(bitmap_font['g'], 50 + 8 * c.size, c.top, c.size, 14, 3, "g");
        // expect_glyph looks inside the two cells; these two counts add that no ink lies above or
        // below them. For centred size 2 the cells cover y 92 to 107.
        EXPECT_EQ(pixels_of(14, 0, 0, 639, c.top - 1).size(), 0u);
        EXPECT_EQ(pixels_of(14, 0, c.top + 8 * c.size, 639, 479).size(), 0u);
        EXPECT_EQ(text_width("Ag"), 16 * c.size);
    }
}

TEST(SurfaceText, UpperCodesComeFromTheGlyphSource) {
    test::start_headless();
    static uint8_t glyphs[128][8];
    std::memset(glyphs, 0, sizeof glyphs);
    const uint8_t pattern[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
    // The table starts at code 128, so 0xC5, which is 197, is entry 69. The X-shaped pattern is
    // the same mirrored either way; just its position and its set and clear bits are tested.
    std::memcpy(glyphs[0xC5 - 128], pattern, 8);
    pc_set_glyph_source(&glyphs[0][0]);
    set_fill(SOLID_FILL, 2);
    fill_bar(0, 0, 100, 20);
    set_color(15);
    draw_text(10, 5, "\xC5");
    expect_glyph(pattern, 10, 5, 1, 15, 2, "code 0xC5");

    pc_set_glyph_source(nullptr);
    // Paints over the glyph drawn above, whose colour 15 pixels would otherwise make the blank
    // check fail.
    fill_bar(0, 0, 100, 20);
    draw_text(10, 5, "\xC5\xC5");
    EXPECT_TRUE(pixels_of(15, 0, 0, 100, 20).empty()) << "no glyph source: upper codes draw blank";
}

// The stroked font: centred, capitals cover y-3 .. y+3; top-aligned, y .. y+6.
TEST(SurfaceText, StrokedFontBox) {
    const struct { int valign, y, cap_top; } cases[] = {{CENTER_TEXT, 140, 137}, {TOP_TEXT, 140, 140}};
    for (const auto& c : cases) {
        test::start_headless();
        set_color(4);
        set_text(SMALL_FONT, 4);
        set_text_align(LEFT_TEXT, c.valign);
        draw_text(188, c.y, "EH0");
        const auto ink = pixels_of(4, 0, 0, 639, 479);
        // Each extreme starts at the opposite edge of the screen, so the first pixel replaces it.
        // If nothing were drawn, top would stay 479 and the check would fail.
        int top = 479, bottom = 0, left = 639, right = 0;
        for (auto [x, y] : ink) {
            top = std::min(top, y), bottom = std::max(bottom, y);
            left = std::min(left, x), right = std::max(right, x);
        }
        EXPECT_EQ(top, c.cap_top);
        EXPECT_EQ(bottom, c.cap_top + STROKED_CAP_HEIGHT - 1);
        EXPECT_EQ(left, 188);
        EXPECT_LE(right, 188 + text_width("EH0") - 1);

        clear_screen();
        draw_text(188, c.y, "gjpqy");
        int descent = 0;
        for (auto [x, y] : pixels_of(4, 0, 0, 639, 479)) descent = std::max(descent, y);
        // The tails must go below the line on which capitals end, yet stay inside the cell; the
        // two checks bound them from both sides.
        EXPECT_LE(descent, c.cap_top + STROKED_CELL_HEIGHT - 1);
        EXPECT_GT(descent, c.cap_top + STROKED_CAP_HEIGHT - 1);
    }
}

// The dial's and the chart's label boxes: "199.5" within 27 pixels, a unit label of any
// three characters within 17, and no glyph drawing beyond the width it reports.
TEST(SurfaceText, StrokedFontFitsTheLabelBoxes) {
    test::start_headless();
    set_text(SMALL_FONT, 4);
    set_text_align(LEFT_TEXT, CENTER_TEXT);
    set_color(15);
    EXPECT_LE(text_width("199.5"), 27);
    // A lower bound as well, so that a width reported as zero or far too small cannot satisfy the
    // box limit.
    EXPECT_GT(text_width("199.5"), 15);
    for (int c = 33; c <= 126; ++c) {
        const char s[2] = {char(c), 0};
        clear_screen();
        draw_text(100, 100, s);
        const auto ink = pixels_of(15, 0, 0, 639, 479);
        ASSERT_FALSE(ink.empty()) << "code " << c << " draws nothing";
        for (auto [x, y] : ink) ASSERT_LT(x, 100 + text_width(s)) << "code " << c;
    }
    int widest = 0;
    // Tries all 95 * 95 * 95 triples of printable characters. They are measured and not drawn,
    // which keeps the loop affordable.
    for (int a = 32; a <= 126; ++a)
        for (int b = 32; b <= 126; ++b)
            for (int c = 32; c <= 126; ++c) {
                const char s[4] = {char(a), char(b), char(c), 0};
                widest = std::max(widest, text_width(s));
            }
    EXPECT_LE(widest, 17);
    // Characters follow one another without overlapping: "MMM" is three separate Ms.
    clear_screen();
    draw_text(100, 100, "MMM");
    // The difference between two Ms and one is the distance from one M to the next. Being greater
    // than the width of an M, it leaves a gap between them.
    const int w = text_width("M"), step = text_width("MM") - w;
    EXPECT_GT(step, w);
    // Centred on y 100, capitals end at y 103, so this is the foot of the left stem of each M.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(pixel(100 + k * step, 103), 15) << "M " << k;
}

// Every code a unit label can hold draws something in the stroked font (a blank only for
// the space and 0xFF), inside its advance and the cell's rows, and no character is wider
// than three of them can take in a label box of 17 pixels.
TEST(SurfaceText, EveryCodeOfTheStrokedFontDrawsSomething) {
    test::start_headless();
    set_text(SMALL_FONT, 4);
    set_text_align(LEFT_TEXT, TOP_TEXT);
    set_color(15);
    int widest_advance = 0, widest_ink = 0;
    // Starts at 1 because code 0 would end the string.
    for (int c = 1; c <= 255; ++c) {
        const char s[2] = {char(c), 0};
        clear_screen();
        draw_text(100, 100, s);
        const auto ink = pixels_of(15, 0, 0, 639, 479);
        const bool blank = c == ' ' || c == 0xFF;
        EXPECT_EQ(ink.empty(), blank) << "code " << c;
        for (auto [x, y] : ink) {
            ASSERT_GE(x, 100) << "code " << c;
            ASSERT_LT(x, 100 + text_width(s)) << "code " << c;
            ASSERT_GE(y, 100 + STROKED_TOP_ROW) << "code " << c;
            ASSERT_LT(y, 100 + STROKED_CELL_HEIGHT) << "code " << c;
        }
        // Doubling the character gives its advance, including the gap that text_width leaves out
        // after the last one.
        widest_advance = std::max(widest_advance, text_width((std::string(s) + s).c_str()) - text_width(s));
        widest_ink = std::max(widest_ink, text_width(s));
    }
    // Three characters take two advances and a final width. Using the largest of each, even from
    // different characters, bounds every triple without trying them all.
    EXPECT_LE(2 * widest_advance + widest_ink, 17);
}

// The unit signs and the Polish letters are glyphs of their own: each differs from the
// placeholder of a code without one and from the letter it is built on.
TEST(SurfaceText, UnitSignsAndPolishLettersHaveStrokedGlyphs) {
    test::start_headless();
    set_text(SMALL_FONT, 4);
    set_text_align(LEFT_TEXT, TOP_TEXT);
    set_color(15);
    // Draws one code at a fixed place on a cleared screen, so the returned sets can be compared
    // directly. The box begins ten pixels above and to the left, leaving room for accents above
    // the capitals.
    auto drawn = [](unsigned char c) {
        const char s[2] = {char(c), 0};
        clear_screen();
        draw_text(100, 100, s);
        return pixels_of(15, 90, 90, 120, 115);
    };
    // Code 0x01 has no glyph of its own, so its picture serves as the placeholder; the last check
    // confirms that 0xE0 gives the same one.
    const auto placeholder = drawn(0x01);
    const struct {
        unsigned char code;
        char base;
        const char* name;
    } letters[] = {
        {0xE6, 'u', "micro"},    {0xF8, 'o', "degree"},   {0xF1, '+', "plus-minus"}, {0xFD, '2', "squared"},
        {0xEA, 'O', "omega"},    {0x86, 'a', "a ogonek"}, {0x8F, 'A', "A ogonek"},   {0x8D, 'c', "c acute"},
        {0x95, 'C', "C acute"},  {0x91, 'e', "e ogonek"}, {0x90, 'E', "E ogonek"},   {0x92, 'l', "l stroke"},
        {0x9C, 'L', "L stroke"}, {0xA4, 'n', "n acute"},  {0xA5, 'N', "N acute"},    {0xA2, 'o', "o acute"},
        {0xA3, 'O', "O acute"},  {0x9E, 's', "s acute"},  {0x98, 'S', "S acute"},    {0xA6, 'z', "z acute"},
        {0xA0, 'Z', "Z acute"},  {0xA7, 'z', "z dot"},    {0xA1, 'Z', "Z dot"},
    };
    for (const auto& l : letters) {
        const auto glyph = drawn(l.code);
        EXPECT_NE(glyph, placeholder) << l.name;
        EXPECT_NE(glyph, drawn(static_cast<unsigned char>(l.base))) << l.name;
    }
    // Both are built on z, so passing the loop above does not prove that they differ from each
    // other.
    EXPECT_NE(drawn(0xA6), drawn(0xA7)) << "acute and dot";
    EXPECT_EQ(drawn(0xE0), placeholder) << "a code without a glyph";
}

}  // namespace
