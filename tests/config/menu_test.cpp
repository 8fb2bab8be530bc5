// The configuration menu and its three pickers, run in-process on a headless screen.
#include "config/config_menu.h"
#include "config/menu_keys.h"
#include "display/surface.h"
#include "shell/app_state.h"

#include <gtest/gtest.h>

using namespace menu_test;

namespace {

struct settings {
    int port_base, display_mode, chart_kind, speed;
};

settings current() { return {app_state.port_base, app_state.display_mode, app_state.chart_kind, app_state.speed}; }

bool same(settings a, settings b) {
    return a.port_base == b.port_base && a.display_mode == b.display_mode && a.chart_kind == b.chart_kind &&
           a.speed == b.speed;
}

// Letters, digits, Enter, Backspace, Tab, a high code, arrows and F6..F10: no menu lists them.
std::vector<uint8_t> unlisted_keys() {
    return keys({text("aZ7 "), ENTER, BACKSPACE, code(9), code(200), code(255), UP, LEFT, fn(6), fn(7), fn(8), fn(9),
                 fn(10), ext(43), ext(27)});
}

}  // namespace

TEST(MenuLoop, UnlistedKeysChangeNothingAndEscReturnsToTheMainBar) {
    start_station();
    settings before = current();
    std::vector<uint8_t> codes = keys({unlisted_keys(), ESC});
    test::queued_keys* k = use_keys(codes);
    config_menu();

    EXPECT_EQ(k->next, codes.size());  // every key read, none left, no extra read
    EXPECT_TRUE(same(current(), before));
    for (size_t i = 0; i < k->screens.size(); ++i)
        ASSERT_EQ(bar_mismatch(k->screens[i], MENU_KEYS, MENU_NAMES), "") << "at read " << i;
    EXPECT_EQ(bar_mismatch(screen(), MAIN_KEYS, MAIN_NAMES), "");
}

TEST(MenuLoop, MenuBarFrameIsThinEvenAfterTheGaugeLeftAThickLine) {
    start_station();
    set_line(SOLID_LINE, THICK_WIDTH);  // as a needle move leaves it
    test::queued_keys* k = use_keys(keys({ESC}));
    config_menu();
    EXPECT_EQ(bar_frame_width(k->screens[0]), 1);
}

struct picker_case {
    const char* name;
    int menu_key;
    const char* bar_keys;
    const char* bar_names;
    std::vector<uint8_t> ignored;  // function keys this picker does not list
};
void PrintTo(const picker_case& c, std::ostream* os) { *os << c.name; }

class PickerIgnores : public testing::TestWithParam<picker_case> {};

TEST_P(PickerIgnores, UnlistedKeysThenEscBackToTheMenuWithNothingChanged) {
    const picker_case& p = GetParam();
    start_station();
    settings before = current();
    std::vector<uint8_t> inside = keys({p.ignored, unlisted_keys()});
    std::vector<uint8_t> codes = keys({fn(p.menu_key), inside, ESC, ESC});
    test::queued_keys* k = use_keys(codes);
    config_menu();

    EXPECT_EQ(k->next, codes.size());
    EXPECT_TRUE(same(current(), before));
    // Reads 0 and 1 are the menu's (F-key's two codes); then the picker's; after the
    // picker's Esc the menu is up again, not the main bar.
    size_t picker_first = 2, menu_again = picker_first + inside.size() + 1;
    ASSERT_EQ(k->screens.size(), menu_again + 1);
    for (size_t i = picker_first; i < menu_again; ++i)
        ASSERT_EQ(bar_mismatch(k->screens[i], p.bar_keys, p.bar_names), "") << "at read " << i;
    EXPECT_EQ(bar_mismatch(k->screens[menu_again], MENU_KEYS, MENU_NAMES), "");
    EXPECT_EQ(bar_mismatch(screen(), MAIN_KEYS, MAIN_NAMES), "");
}

INSTANTIATE_TEST_SUITE_P(Pickers, PickerIgnores,
                         testing::Values(picker_case{"port", 1, PORT_KEYS, PORT_NAMES, keys({fn(3), fn(4), fn(5)})},
                                         picker_case{"display", 2, DISPLAY_KEYS, DISPLAY_NAMES, keys({fn(5)})},
                                         picker_case{"speed", 5, SPEED_KEYS, SPEED_NAMES, keys({fn(4), fn(5)})}),
                         [](const testing::TestParamInfo<picker_case>& i) { return std::string(i.param.name); });

struct choice_case {
    const char* name;
    settings start;
    int menu_key, picker_key;
    settings expected;
};
void PrintTo(const choice_case& c, std::ostream* os) { *os << c.name; }

class PickerChoice : public testing::TestWithParam<choice_case> {};

TEST_P(PickerChoice, FunctionKeySetsItsFieldsAndEndsThePicker) {
    const choice_case& c = GetParam();
    start_station();
    app_state.port_base = c.start.port_base;
    app_state.display_mode = c.start.display_mode;
    app_state.chart_kind = c.start.chart_kind;
    app_state.speed = c.start.speed;
    std::vector<uint8_t> codes = keys({fn(c.menu_key), fn(c.picker_key), ESC});
    test::queued_keys* k = use_keys(codes);
    config_menu();

    EXPECT_EQ(k->next, codes.size());
    settings got = current();
    EXPECT_EQ(got.port_base, c.expected.port_base);
    EXPECT_EQ(got.display_mode, c.expected.display_mode);
    EXPECT_EQ(got.chart_kind, c.expected.chart_kind);
    EXPECT_EQ(got.speed, c.expected.speed);
    // The picker ended on its key: the Esc was read by the menu.
    EXPECT_EQ(bar_mismatch(k->screens.back(), MENU_KEYS, MENU_NAMES), "");
}

constexpr int P1 = LPT1_BASE, P2 = LPT2_BASE;

INSTANTIATE_TEST_SUITE_P(Choices, PickerChoice,
                         testing::Values(choice_case{"port_lpt2", {P1, 0, 1, 2}, 1, 2, {P2, 0, 1, 2}},
                                         choice_case{"port_lpt1", {P2, 0, 1, 2}, 1, 1, {P1, 0, 1, 2}},
                                         choice_case{"port_repeats_current", {P1, 0, 1, 2}, 1, 1, {P1, 0, 1, 2}},
                                         choice_case{"readout_keeps_lines", {P1, 1, 2, 2}, 2, 1, {P1, 0, 2, 2}},
                                         choice_case{"chart_points", {P1, 0, 2, 2}, 2, 2, {P1, 1, 1, 2}},
                                         choice_case{"chart_lines", {P1, 2, 1, 2}, 2, 3, {P1, 1, 2, 2}},
                                         choice_case{"gauge_keeps_kind", {P1, 1, 2, 2}, 2, 4, {P1, 2, 2, 2}},
                                         choice_case{"recorder", {P1, 0, 1, 2}, 5, 1, {P1, 0, 1, 0}},
                                         choice_case{"slow", {P1, 0, 1, 0}, 5, 2, {P1, 0, 1, 1}},
                                         choice_case{"fast", {P1, 0, 1, 1}, 5, 3, {P1, 0, 1, 2}}),
                         [](const testing::TestParamInfo<choice_case>& i) { return std::string(i.param.name); });

TEST(MenuLoop, SeveralChoicesThenOneEscReturnToTheMainLoop) {
    start_station();
    app_state.chart_kind = CHART_LINES;
    std::vector<uint8_t> codes = keys({fn(1), fn(2), fn(5), fn(1), fn(2), fn(1), fn(2), fn(3), ESC});
    test::queued_keys* k = use_keys(codes);
    config_menu();

    EXPECT_EQ(k->next, codes.size());
    EXPECT_EQ(app_state.port_base, LPT2_BASE);
    EXPECT_EQ(app_state.speed, SPEED_RECORDER);
    EXPECT_EQ(app_state.display_mode, DISPLAY_CHART);
    EXPECT_EQ(app_state.chart_kind, CHART_LINES);  // kept by F1, set anew by F3
    EXPECT_EQ(bar_mismatch(screen(), MAIN_KEYS, MAIN_NAMES), "");
}

TEST(MenuLoop, StatusPanelShowsTheChoiceWhenTheMenuReturns) {
    start_station();
    app_state.speed = SPEED_FAST;
    std::vector<uint8_t> codes = keys({fn(5), fn(1), ESC});
    test::queued_keys* k = use_keys(codes);
    config_menu();

    // At the menu's first read the speed field says "  Szybko"; when the menu is back
    // after F1 it says "Rejestrator": its first character cell, blank before, is lit.
    auto first_cell_lit = [](const frame& f) { return any_pixel(f, 510, 457, 517, 467, WHITE); };
    auto third_cell_lit = [](const frame& f) { return any_pixel(f, 526, 457, 533, 467, WHITE); };
    ASSERT_EQ(k->screens.size(), 5u);
    EXPECT_FALSE(first_cell_lit(k->screens[0]));
    EXPECT_TRUE(third_cell_lit(k->screens[0]));
    EXPECT_TRUE(first_cell_lit(k->screens[4]));
}

TEST(GaugeWipe, F4WipesTheDialEvenWhenTheGaugeWasSelected) {
    start_station();
    app_state.display_mode = DISPLAY_GAUGE;
    app_state.value = 128;
    app_state.prev_value = 128;
    // A stale needle of reading 0, as another display would have left it.
    set_line(SOLID_LINE, THICK_WIDTH);
    set_color(BLACK);
    draw_line(needle_table.inner_x[0], needle_table.inner_y[0], needle_table.outer_x[0], needle_table.outer_y[0]);
    set_line(SOLID_LINE, NORM_WIDTH);
    ASSERT_EQ(test::pixel(96, 172), BLACK);

    test::queued_keys* k = use_keys(keys({fn(2), fn(4), ESC}));
    config_menu();

    EXPECT_EQ(app_state.display_mode, DISPLAY_GAUGE);
    // The wipe leaves the thick line, but the menu redraws the status panel before its bar.
    ASSERT_EQ(k->screens.size(), 5u);
    EXPECT_EQ(bar_frame_width(k->screens[4]), 1);
    EXPECT_EQ(test::pixel(96, 172), WHITE);  // the stale needle is gone
    EXPECT_EQ(test::pixel(129, 160), BLACK);  // the needle of 128 stands
}
