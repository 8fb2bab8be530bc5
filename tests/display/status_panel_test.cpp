#include "display/status_panel.h"

#include "display/gauge.h"
#include "display/surface.h"
#include "pc/pc.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct box {
    int l, t, r, b;
};

std::vector<uint8_t> region(box q) {
    std::vector<uint8_t> out;
    for (int y = q.t; y <= q.b; ++y)
        for (int x = q.l; x <= q.r; ++x) out.push_back(static_cast<uint8_t>(test::pixel(x, y)));
    return out;
}

// A text as the panel should show it: the place erased in its colour and the expected text
// drawn at its position, on the same screen, so the comparison sees exactly which text
// went where.
struct label {
    box erase;
    int erase_colour;
    int font, size, colour;
    int x, y;
    std::string text;
};

void expect_labels(const std::vector<label>& labels) {
    std::vector<std::vector<uint8_t>> shown;
    for (const label& l : labels) shown.push_back(region(l.erase));
    for (const label& l : labels) {
        set_fill(SOLID_FILL, l.erase_colour);
        fill_bar(l.erase.l, l.erase.t, l.erase.r, l.erase.b);
    }
    for (const label& l : labels) {
        set_text(l.font, l.size);
        set_color(l.colour);
        draw_text(l.x, l.y, l.text.c_str());
    }
    for (size_t i = 0; i < labels.size(); ++i)
        EXPECT_TRUE(region(labels[i].erase) == shown[i])
            << "\"" << labels[i].text << "\" at " << labels[i].x << "," << labels[i].y;
    set_text(DEFAULT_FONT, 1);
}

void start_panel() {
    test::start_headless();
    set_text_align(LEFT_TEXT, CENTER_TEXT);
    app_state.port_base = LPT1_BASE;
    app_state.display_mode = DISPLAY_READOUT;
    app_state.chart_kind = CHART_POINTS;
    app_state.speed = SPEED_RECORDER;
    app_state.multiplier = 1.0;
    for (int i = 0; i < UNIT_COUNT; ++i) std::strcpy(app_state.units[i], "V  ");
    app_state.unit_index = 0;
}

struct status_case {
    int16_t port, display, kind, speed;
    double multiplier;
    const char *port_text, *display_text, *multiplier_text, *speed_text;
};

const status_case status_cases[] = {
    {LPT1_BASE, 0, 1, 0, 1.0, "LPT1", "   LCD", "1", "Rejestrator"},
    {LPT2_BASE, 1, 1, 1, 39.9, "LPT2", " Wykres", "39.9", "   Wolno"},
    {LPT1_BASE, 1, 2, 2, 0.1, "LPT1", " Wykres", "0.1", "  Szybko"},
    {LPT2_BASE, 2, 1, 2, 10.0, "LPT2", "Analogowy", "10", "  Szybko"},
    {0x3BC, 7, 1, 9, 2.5, "", "", "2.5", ""},  // values outside the lists leave fields empty
};

TEST(status_panel, status_fields) {
    for (const status_case& c : status_cases) {
        start_panel();
        app_state.port_base = c.port;
        app_state.display_mode = c.display;
        app_state.chart_kind = c.kind;
        app_state.speed = c.speed;
        app_state.multiplier = c.multiplier;
        set_fill(SOLID_FILL, RED);
        fill_bar(30, 448, 610, 476);
        status_panel_update();
        SCOPED_TRACE(c.multiplier);
        expect_labels({
            {{96, 453, 134, 471}, LIGHTGRAY, DEFAULT_FONT, 1, WHITE, 100, 462, c.port_text},
            {{266, 453, 344, 471}, LIGHTGRAY, DEFAULT_FONT, 1, WHITE, 270, 462, c.display_text},
            {{384, 453, 416, 471}, LIGHTGRAY, DEFAULT_FONT, 1, WHITE, 386, 462, c.multiplier_text},
            {{506, 453, 599, 471}, LIGHTGRAY, DEFAULT_FONT, 1, WHITE, 510, 462, c.speed_text},
        });
        EXPECT_EQ(test::pixel(95, 460), RED);  // nothing outside the erase boxes
        EXPECT_EQ(test::pixel(600, 460), RED);
    }
}

struct scale_case {
    double multiplier;
    const char* full;
    const char* mid;
    const char* scale[10];
};

const scale_case scale_cases[] = {
    {1.0, "5", "2.5", {"5", "4.5", "4", "3.5", "3", "2.5", "2", "1.5", "1", "0.5"}},
    {39.9, "199.5", "99.75", {"199.5", "179.5", "159.6", "139.7", "119.7", "99.75", "79.8", "59.85", "39.9", "19.95"}},
    {0.1, "0.5", "0.25", {"0.5", "0.45", "0.4", "0.35", "0.3", "0.25", "0.2", "0.15", "0.1", "0.05"}},
};

TEST(status_panel, dial_and_chart_scale_labels) {
    for (const scale_case& c : scale_cases) {
        start_panel();
        app_state.multiplier = c.multiplier;
        std::strcpy(app_state.units[3], "mA ");
        app_state.unit_index = 3;
        status_panel_update();
        SCOPED_TRACE(c.multiplier);
        // The scale column is one erase box holding ten values and the chart's unit.
        std::vector<label> labels = {
            {{188, 132, 215, 145}, WHITE, SMALL_FONT, 4, RED, 188, 140, c.full},
            {{122, 105, 165, 118}, WHITE, SMALL_FONT, 4, RED, 122, 113, c.mid},
            {{190, 172, 207, 188}, WHITE, SMALL_FONT, 4, RED, 190, 180, "mA "},
            {{205, 332, 222, 348}, MAGENTA, SMALL_FONT, 4, WHITE, 205, 340, "mA "},
            {{233, 60, 263, 340}, MAGENTA, SMALL_FONT, 4, WHITE, 240, 70, "mA "},
        };
        for (int i = 0; i < 10; ++i)
            labels.push_back({{233, 60, 263, 340}, MAGENTA, SMALL_FONT, 4, WHITE, 235, 90 + 26 * i, c.scale[i]});
        expect_labels(labels);
        EXPECT_EQ(text_width("M"), 8) << "the default font at size 1 is left in force";
    }
}

// The readout is redrawn whatever the readings; prev_value is back afterwards; the needle
// and the chart are left alone.
TEST(status_panel, forces_the_readout_and_restores_prev_value) {
    start_panel();
    build_needle_table();
    app_state.display_mode = DISPLAY_GAUGE;
    set_fill(SOLID_FILL, CYAN);
    fill_bar(50, 290, 200, 350);  // a stale readout window
    set_fill(SOLID_FILL, WHITE);
    fill_bar(42, 98, 220, 223);
    set_line(SOLID_LINE, THICK_WIDTH);
    set_color(BLACK);
    draw_line(needle_table.inner_x[0], needle_table.inner_y[0], needle_table.outer_x[0], needle_table.outer_y[0]);
    set_fill(SOLID_FILL, LIGHTGRAY);
    fill_bar(265, 90, 595, 350);
    std::vector<uint8_t> chart = region({265, 90, 595, 350});

    app_state.value = 0;
    app_state.prev_value = 0;
    status_panel_update();
    EXPECT_EQ(app_state.prev_value, 0);
    EXPECT_EQ(test::pixel(50, 290), DARKGRAY);
    EXPECT_EQ(test::pixel(60 + 13, 340 - 41), LIGHTGREEN);  // segment a of the leading 0
    EXPECT_EQ(test::pixel(needle_table.outer_x[0], needle_table.outer_y[0]), BLACK);
    EXPECT_TRUE(region({265, 90, 595, 350}) == chart);

    app_state.value = 120;
    app_state.prev_value = 37;
    status_panel_update();
    EXPECT_EQ(app_state.prev_value, 37);
    EXPECT_EQ(app_state.value, 120);
}

// Labels from the file may hold any byte but 0x0D, 0x1A and 0xFF; whatever they hold, and
// whatever the multiplier, the texts stay inside the boxes the next update erases.
TEST(status_panel, texts_stay_inside_their_places) {
    const box places[] = {{96, 453, 134, 471},  {266, 453, 344, 471}, {384, 453, 416, 471}, {506, 453, 599, 471},
                          {188, 132, 215, 145}, {122, 105, 165, 118}, {190, 172, 207, 188}, {233, 60, 263, 340},
                          {205, 332, 222, 348}, {50, 290, 200, 350}};
    std::vector<int> untouched(640 * 480, LIGHTCYAN);  // what every pixel outside the places keeps
    for (int y = 98; y <= 223; ++y)
        for (int x = 42; x <= 220; ++x) untouched[y * 640 + x] = WHITE;
    for (const box& b : places)
        for (int y = b.t; y <= b.b; ++y)
            for (int x = b.l; x <= b.r; ++x) untouched[y * 640 + x] = -1;

    for (int first = 1; first < 255; first += 3) {
        start_panel();
        set_fill(SOLID_FILL, LIGHTCYAN);
        fill_bar(0, 0, 639, 479);
        set_fill(SOLID_FILL, WHITE);
        fill_bar(42, 98, 220, 223);  // the dial face, where the red labels go
        for (int i = 0; i < 3; ++i) {
            int code = first + i;
            if (code == 0x0D || code == 0x1A) code = 'W';
            app_state.units[1][i] = static_cast<char>(code);
        }
        app_state.unit_index = 1;
        app_state.multiplier = first % 2 ? 39.9 : 0.1;
        status_panel_update();
        const uint8_t* screen = pc_framebuffer();
        for (int i = 0; i < 640 * 480; ++i) {
            if (untouched[i] >= 0 && screen[i] != untouched[i]) {
                ADD_FAILURE() << "pixel " << i % 640 << "," << i / 640 << " changed; label bytes from " << first;
                break;
            }
        }
    }
}

// A label's signs from the upper half keep their cells on the dial, above the chart's
// scale and beside the readout: the sign draws in its own columns and the letter after it
// stands one advance further (5 after micro, 4 after the degree sign).
TEST(status_panel, unit_signs_keep_their_cells_in_every_place) {
    // clang-format off
    const struct {
        const char* label;
        const char* name;
        int next_x;
        int stem_rows;  // of the letter after the sign, its left stem from row 1
    } labels[] = {{"\xE6" "A ", "microampere", 5, 6}, {"\xF8" "C ", "degree Celsius", 4, 5}};
    // clang-format on
    const struct {
        int x, y, colour;
        const char* name;
    } places[] = {{190, 180, RED, "dial"}, {240, 70, WHITE, "chart"}, {205, 340, WHITE, "readout"}};
    for (const auto& l : labels) {
        start_panel();
        std::strcpy(app_state.units[2], l.label);
        app_state.unit_index = 2;
        status_panel_update();
        for (const auto& p : places) {
            SCOPED_TRACE(std::string(l.name) + " on the " + p.name);
            const int top = p.y - 3;
            int sign = 0;
            for (int y = top - 3; y <= top + 8; ++y)
                for (int x = p.x; x < p.x + l.next_x - 1; ++x) sign += test::pixel(x, y) == p.colour;
            EXPECT_GT(sign, 0) << "the sign drew nothing";
            for (int y = top - 3; y <= top + 8; ++y) EXPECT_NE(test::pixel(p.x + l.next_x - 1, y), p.colour);
            for (int r = 1; r <= l.stem_rows; ++r) EXPECT_EQ(test::pixel(p.x + l.next_x, top + r), p.colour) << r;
        }
    }
}

}  // namespace
