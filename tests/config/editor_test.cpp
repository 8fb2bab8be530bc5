// The multiplier editor and the unit labels, run in-process on a headless screen.
#include "config/config_menu.h"
#include "config/editors.h"
#include "config/menu_keys.h"
#include "display/surface.h"
#include "shell/app_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace menu_test;

namespace {

// Corners are inclusive, so one row has t equal to b. The scan stops at the first other pixel, and
// an empty rectangle counts as true.
bool all_pixels(const frame& f, int l, int t, int r, int b, int colour) {
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x)
            if (f[y * PC_SCREEN_WIDTH + x] != colour) return false;
    return true;
}

// Which 16-pixel cells of a size-2 text at (x, y) hold the colour: "#" lit, "." blank.
std::string size2_cells(const frame& f, int x, int y, int cells, int colour) {
    std::string s;
    // The y given is the middle of the text, not its top: with y at 420 a cell is tested on rows
    // 412 to 427. With x at 120, cell 0 covers columns 120 to 135 and cell 1 starts at 136.
    for (int i = 0; i < cells; ++i) s += any_pixel(f, x + 16 * i, y - 8, x + 16 * i + 15, y + 7, colour) ? '#' : '.';
    return s;
}

// The multiplier's number text as the editor shows it, four cells from (120, 420).
std::string number_cells(const frame& f) { return size2_cells(f, 120, 420, 4, BLUE); }

// A label's lit cells, "#" where the label has a character other than a blank.
std::string label_pattern(const char* label) {
    std::string s;
    // Reads exactly three characters, so a label has to be padded with blanks: "kg " gives "##."
    // and "  %" gives "..#".
    for (int i = 0; i < 3; ++i) s += label[i] == ' ' ? '.' : '#';
    return s;
}

// Slots count from 0 while the keys count from F1, so F3 belongs to slot 2 at x 290.
int slot_x(int slot) { return 90 + 100 * slot; }

// Only the first character of key is used, and zero times gives an empty list.
std::vector<uint8_t> repeat(const char* key, int times) {
    std::vector<uint8_t> v;
    for (int i = 0; i < times; ++i) v.push_back(static_cast<uint8_t>(key[0]));
    return v;
}

}  // namespace

// The name becomes part of the test name, so it has to be unique in its list and hold only
// letters, digits and underscores, as GoogleTest requires.
struct multiplier_case {
    const char* name;
    double start;
    std::vector<uint8_t> keys;
    double expected;
    const char* shown;  // lit cells of the number text afterwards
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. It makes a failure show the case name instead of the raw bytes of the struct.
void PrintTo(const multiplier_case& c, std::ostream* os) { *os << c.name; }

class MultiplierSteps : public testing::TestWithParam<multiplier_case> {};

// The start value is set after the station starts and before the editor opens. ESC is added to
// every case, because the listed keys alone do not end the editor.
TEST_P(MultiplierSteps, StepsStayInBoundsAndTheTextFollows) {
    const multiplier_case& c = GetParam();
    start_station();
    app_state.multiplier = c.start;
    std::vector<uint8_t> codes = keys({c.keys, ESC});
    test::queued_keys* k = use_keys(codes);
    edit_multiplier();

    EXPECT_EQ(k->next, codes.size());
    EXPECT_DOUBLE_EQ(app_state.multiplier, c.expected);
    // A screen is kept each time a key code is asked for, before that code acts. The last one
    // therefore shows the editor waiting for ESC, with all of the case's keys already applied.
    EXPECT_EQ(number_cells(k->screens.back()), c.shown);
}

// A value above 39.0 can come from the configuration file: plus pulls 39.5 down to 39.0, while
// minus takes an ordinary step to 39.4. Of the twelve minus steps from 1.0, nine reach the low
// bound and the rest must not pass it. 43 and 45 are the character codes of plus and minus, so
// ext(43) and ext(45) check that an extended key is not taken for a step.
INSTANTIATE_TEST_SUITE_P(
    Bounds, MultiplierSteps,
    testing::Values(multiplier_case{"minus_at_low_bound", 0.1, text("-"), 0.1, "###."},
                    multiplier_case{"plus_at_high_bound", 39.0, text("+"), 39.0, "##.."},
                    multiplier_case{"plus_from_38_9_reaches_39", 38.9, text("+"), 39.0, "##.."},
                    multiplier_case{"plus_above_high_bound_from_file", 39.5, text("+"), 39.0, "##.."},
                    multiplier_case{"minus_above_high_bound_from_file", 39.5, text("-"), 39.4, "####"},
                    multiplier_case{"many_minus_stop_at_low_bound", 1.0, repeat("-", 12), 0.1, "###."},
                    multiplier_case{
                        "unlisted_keys_ignored", 1.0,
                        keys({text("09aZ=*"), ENTER, BACKSPACE, fn(1), fn(3), ext(43), ext(45), code(200), code(0xAB)}),
                        1.0, "#..."}),
    [](const testing::TestParamInfo<multiplier_case>& i) { return std::string(i.param.name); });

// The comparison is exact on purpose: EXPECT_DOUBLE_EQ would also accept 1.0, which is the next
// double up. The parameterised tests run under the prefix "Bounds/", so this plain test can share
// their suite name.
TEST(MultiplierSteps, NineStepsFromTheLowBoundHoldTheDriftedValueAndShowOne) {
    start_station();
    app_state.multiplier = 0.1;
    test::queued_keys* k = use_keys(keys({repeat("+", 9), ESC}));
    edit_multiplier();
    EXPECT_EQ(app_state.multiplier, 0.9999999999999999);  // plain double steps, no rounding
    EXPECT_EQ(number_cells(k->screens.back()), "#...");  // shown as "1"
}

TEST(MultiplierEditor, BarShowsTheLabelTheNumberAndBothSigns) {
    start_station();
    app_state.multiplier = 2.5;
    test::queued_keys* k = use_keys(keys({ESC}));
    edit_multiplier();
    const frame& f = k->screens[0];
    EXPECT_TRUE(any_pixel(f, 22, 403, 618, 437, LIGHTGRAY));
    EXPECT_FALSE(any_pixel(f, 30, 416, 37, 424, BLUE));  // " Mnożnik: " starts with a blank
    EXPECT_TRUE(any_pixel(f, 38, 416, 45, 424, BLUE));
    EXPECT_EQ(number_cells(f), "###.");  // "2.5" at size 2
    EXPECT_TRUE(any_pixel(f, 190, 407, 205, 422, YELLOW));  // "+"
    EXPECT_TRUE(any_pixel(f, 190, 423, 205, 438, YELLOW));  // "-"
}

TEST(MultiplierEditor, MenuShowsTheNewMultiplierWhenItReturns) {
    start_station();
    app_state.multiplier = 1.0;
    // F3 opens the editor from the menu, the first ESC leaves the editor and the second leaves the
    // menu.
    test::queued_keys* k = use_keys(keys({fn(3), text("+"), ESC, ESC}));
    config_menu();
    EXPECT_DOUBLE_EQ(app_state.multiplier, 1.1);
    // The status bar's multiplier field at (386, 462): "1" before, "1.1" after.
    auto cells = [](const frame& f) {
        std::string s;
        for (int i = 0; i < 3; ++i) s += any_pixel(f, 386 + 8 * i, 458, 393 + 8 * i, 466, WHITE) ? '#' : '.';
        return s;
    };
    // A function key is two codes, so these keys make five screens. Screen 4 is taken before the
    // last ESC, when the menu is back; the size is asserted first because indexing past the end is
    // undefined.
    ASSERT_EQ(k->screens.size(), 5u);
    EXPECT_EQ(cells(k->screens[0]), "#..");
    EXPECT_EQ(cells(k->screens[4]), "###");
}

struct unit_case {
    const char* name;
    std::vector<uint8_t> keys;
    // Starting at 3, a value no picker-only case selects, lets an unchanged index be told from a
    // new choice.
    int index;  // unit_index afterwards (it starts at 3)
    const char* label;  // label `index` afterwards
};
void PrintTo(const unit_case& c, std::ostream* os) { *os << c.name; }

class UnitEdit : public testing::TestWithParam<unit_case> {};

TEST_P(UnitEdit, StoresWhatTheRulesSayAndRedrawsAllLabels) {
    const unit_case& c = GetParam();
    start_station();
    app_state.unit_index = 3;
    test::queued_keys* k = use_keys(c.keys);
    pick_unit();

    // For three typed characters this proves that the edit ends by itself, since that case has no
    // ENTER or ESC to end it.
    EXPECT_EQ(k->next, c.keys.size());  // returned without asking for another key
    EXPECT_EQ(app_state.unit_index, c.index);
    EXPECT_STREQ(app_state.units[c.index], c.label);
    // Every label drawn again in yellow on grey; the highlight is gone.
    frame f = screen();
    for (int j = 0; j < UNIT_COUNT; ++j) {
        SCOPED_TRACE("label " + std::to_string(j));
        EXPECT_EQ(size2_cells(f, slot_x(j), 430, 3, YELLOW), label_pattern(app_state.units[j]));
        EXPECT_FALSE(any_pixel(f, slot_x(j), 419, slot_x(j) + 50, 438, BLACK));
        EXPECT_FALSE(any_pixel(f, slot_x(j), 419, slot_x(j) + 50, 438, WHITE));
    }
}

// Typing and then erasing everything stores three blanks, while ENTER with nothing touched keeps
// the old label. ESC drops the typed text but not the choice: after F2 the index is 1 even though
// the label stays "mA ".
INSTANTIATE_TEST_SUITE_P(
    Cases, UnitEdit,
    testing::Values(
        unit_case{"three_characters_end_without_enter", keys({fn(2), text("abc")}), 1, "abc"},
        unit_case{"one_character_then_enter", keys({fn(1), text("x"), ENTER}), 0, "x  "},
        unit_case{"backspace_to_empty_then_enter", keys({fn(1), text("x"), BACKSPACE, ENTER}), 0, "   "},
        unit_case{"enter_alone_keeps_label", keys({fn(1), ENTER}), 0, "V  "},
        unit_case{"esc_after_typing_keeps_label", keys({fn(2), text("xy"), ESC}), 1, "mA "},
        unit_case{"backspace_with_nothing_typed", keys({fn(4), BACKSPACE, BACKSPACE, text("q"), ENTER}), 3, "q  "},
        unit_case{"retyped_after_backspace", keys({fn(5), text("a"), BACKSPACE, text("bcd")}), 4, "bcd"},
        unit_case{"unprintable_and_extended_ignored",
                  keys({fn(1), code(0x86), code(200), code(127), code(1), code(9), fn(1), UP, text("z"), ENTER}), 0,
                  "z  "},
        unit_case{"f3_then_esc_keeps_the_choice", keys({fn(3), ESC}), 2, "kg "},
        unit_case{"unlisted_keys_then_esc_in_picker",
                  keys({text("a1"), ENTER, BACKSPACE, code(200), fn(6), fn(10), UP, ESC}), 3, "  %"}),
    [](const testing::TestParamInfo<unit_case>& i) { return std::string(i.param.name); });

// F5 and F1 would also choose labels in the picker. The index staying at 1 and the speed changing
// show that both keys reached the menu.
TEST(UnitPicker, ThirdCharacterEndsTheEditAndTheNextKeyGoesToTheMenu) {
    start_station();
    use_keys(keys({fn(4), fn(2), text("abc"), fn(5), fn(1), ESC}));
    config_menu();
    EXPECT_STREQ(app_state.units[1], "abc");
    EXPECT_EQ(app_state.unit_index, 1);
    EXPECT_EQ(app_state.speed, SPEED_RECORDER);
}

TEST(UnitPicker, BarShowsKeyNamesAboveTheLabels) {
    start_station();
    test::queued_keys* k = use_keys(keys({ESC}));
    pick_unit();
    const frame& f = k->screens[0];
    for (int i = 0; i < UNIT_COUNT; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        EXPECT_TRUE(any_pixel(f, slot_x(i), 408, slot_x(i) + 15, 416, BLUE));  // "F1".."F5"
        EXPECT_EQ(size2_cells(f, slot_x(i), 430, 3, YELLOW), label_pattern(app_state.units[i]));
    }
}

TEST(UnitEditor, ChosenLabelIsHighlightedAndTheFirstCharacterClearsIt) {
    start_station();
    test::queued_keys* k = use_keys(keys({fn(3), text("a"), ESC}));
    pick_unit();
    // F3 gives two codes, then come "a" and ESC: screen 2 follows the whole F3 and screen 3
    // follows the "a".
    ASSERT_EQ(k->screens.size(), 4u);
    const frame& chosen = k->screens[2];  // before the first character
    int x = slot_x(2);
    EXPECT_EQ(size2_cells(chosen, x, 430, 3, WHITE), "##.");  // "kg " white on black
    EXPECT_TRUE(any_pixel(chosen, x + 40, 419, x + 50, 438, BLACK));
    EXPECT_FALSE(any_pixel(chosen, x, 419, x + 50, 438, YELLOW));
    const frame& typed = k->screens[3];  // after "a"
    EXPECT_TRUE(any_pixel(typed, x + 2, 419, x + 17, 438, WHITE));
    EXPECT_FALSE(any_pixel(typed, x + 18, 419, x + 50, 438, WHITE));  // the "g" is gone
}

TEST(UnitEditor, CharactersStandFifteenPixelsApart) {
    start_station();
    test::queued_keys* k = use_keys(keys({fn(1), text("XX"), ENTER}));
    pick_unit();
    ASSERT_EQ(k->screens.size(), 5u);
    const frame& one = k->screens[3];  // one "X" drawn at 92
    const frame& two = k->screens[4];  // the second at 92 + 15
    auto white = [](const frame& f, int x, int y) { return f[y * PC_SCREEN_WIDTH + x] == WHITE; };
    // Without a visible first "X" the comparisons below would pass on two blank areas.
    ASSERT_TRUE(any_pixel(one, 92, 419, 107, 438, WHITE));
    // Each character is 16 pixels wide but the step is 15, so column 107 is shared: it is the last
    // column of the first "X" and the first of the second. Columns 108 to 122 must copy 93 to 107
    // exactly, while the shared one is white if either character lights it.
    for (int y = 419; y <= 438; ++y) {
        for (int dx = 1; dx < 16; ++dx)
            ASSERT_EQ(white(two, 107 + dx, y), white(one, 92 + dx, y)) << "dx " << dx << " y " << y;
        ASSERT_EQ(white(two, 107, y), white(one, 92, y) || white(one, 107, y)) << "y " << y;
    }
}

TEST(UnitEditor, BackspaceBlacksOutTheBoxOfTheLastCharacter) {
    start_station();
    test::queued_keys* k = use_keys(keys({fn(1), text("ab"), BACKSPACE, ESC}));
    pick_unit();
    ASSERT_EQ(k->screens.size(), 6u);
    const frame& f = k->screens[5];  // after Backspace
    EXPECT_TRUE(all_pixels(f, 105, 419, 120, 438, BLACK));  // 90 + 15, two left of the "b"
    // The check stops at column 104 because the blacked box starts at 105 and takes the last three
    // columns of the "a", which spans 92 to 107.
    EXPECT_TRUE(any_pixel(f, 92, 419, 104, 438, WHITE));  // the "a" stays
    EXPECT_STREQ(app_state.units[0], "V  ");
}
