// The multiplier editor and the unit labels: both draw in the command-bar box and change
// app_state at once; the configuration menu shows itself again when they return.
#include "config/editors.h"

#include "display/screen_places.h"
#include "display/status_panel.h"
#include "display/surface.h"
#include "shell/app_state.h"
#include "shell/keyboard.h"
#include "shell/mazovia_text.h"

namespace {

constexpr double MULTIPLIER_STEP = 0.1;
// The editor's bounds, applied after a step. The file allows up to MULTIPLIER_MAX, which
// is shown and kept until a key changes it.
constexpr double MULTIPLIER_LOW = MULTIPLIER_MIN;
constexpr double MULTIPLIER_HIGH = 39.0;
constexpr int MULTIPLIER_DIGITS = 3;

constexpr int NUMBER_X = 120;
constexpr int NUMBER_Y = 420;

// The unit labels stand in five slots 100 pixels apart.
constexpr int SLOT_X = 90;
constexpr int SLOT_PITCH = 100;
constexpr int SLOT_WIDTH = 50;
constexpr int LABEL_Y = 430;
constexpr int KEY_NAME_Y = 412;
constexpr int LABEL_TOP = 419;
constexpr int LABEL_BOTTOM = 438;
// Typed characters start 2 pixels into the slot and stand 15 pixels apart, one pixel
// closer than the 16-pixel glyphs.
constexpr int TYPED_X = 92;
constexpr int TYPED_PITCH = 15;
constexpr int TYPED_BOX = 15;

constexpr int FIRST_PRINTABLE = 32;
constexpr int LAST_PRINTABLE = 126;

const char* const UNIT_KEY_NAMES[UNIT_COUNT] = {"F1", "F2", "F3", "F4", "F5"};

void clear_key() {
    app_state.key_char = 0;
    app_state.key_scan = 0;
}

void draw_multiplier() {
    char text[16];
    format_significant(app_state.multiplier, MULTIPLIER_DIGITS, text);
    draw_text(NUMBER_X, NUMBER_Y, text);
}

int slot_x(int slot) { return SLOT_X + SLOT_PITCH * slot; }

void fill_slot(int slot) { fill_bar(slot_x(slot), LABEL_TOP, slot_x(slot) + SLOT_WIDTH, LABEL_BOTTOM); }

void draw_label(int slot) { draw_text(slot_x(slot), LABEL_Y, app_state.units[slot]); }

}  // namespace

void edit_multiplier() {
    draw_command_box();
    set_color(BLUE);
    draw_text(BAR_TEXT_X, NUMBER_Y, " Mnożnik: "_mz);
    set_text(DEFAULT_FONT, 2);
    draw_multiplier();
    set_color(YELLOW);
    draw_text(190, 415, "+");
    draw_text(190, 430, "-");
    set_color(BLUE);
    set_fill(SOLID_FILL, LIGHTGRAY);

    clear_key();
    while (app_state.key_char != KEY_ESC) {
        read_key();
        if (app_state.key_char == '+') {
            app_state.multiplier = app_state.multiplier + MULTIPLIER_STEP;
            if (app_state.multiplier > MULTIPLIER_HIGH) app_state.multiplier = MULTIPLIER_HIGH;
        } else if (app_state.key_char == '-') {
            app_state.multiplier = app_state.multiplier - MULTIPLIER_STEP;
            if (app_state.multiplier < MULTIPLIER_LOW) app_state.multiplier = MULTIPLIER_LOW;
        } else {
            continue;
        }
        fill_bar(NUMBER_X, 410, 185, 430);
        draw_multiplier();
    }
    set_text(DEFAULT_FONT, 1);
}

void pick_unit() {
    draw_command_box();
    for (int i = 0; i < UNIT_COUNT; ++i) {
        set_color(BLUE);
        set_text(DEFAULT_FONT, 1);
        draw_text(slot_x(i), KEY_NAME_Y, UNIT_KEY_NAMES[i]);
        set_color(YELLOW);
        set_text(DEFAULT_FONT, 2);
        draw_label(i);
    }

    clear_key();
    for (;;) {
        read_key();
        if (app_state.key_char == KEY_ESC) break;
        if (app_state.key_char != KEY_EXTENDED) continue;
        int slot = app_state.key_scan - SCAN_F1;
        if (slot < 0 || slot >= UNIT_COUNT) continue;
        // The choice holds even when the edit that follows is left with Esc.
        app_state.unit_index = static_cast<int16_t>(slot);
        set_fill(SOLID_FILL, BLACK);
        fill_slot(slot);
        set_color(WHITE);
        draw_label(slot);
        edit_unit();
        break;
    }
    set_text(DEFAULT_FONT, 1);
}

void edit_unit() {
    // Entered from pick_unit with the fill black, the colour white and size 2 in force.
    const int slot = app_state.unit_index;
    const int left = slot_x(slot);
    char typed[UNIT_LENGTH + 1] = {};
    int n = 0;
    bool typed_any = false;

    clear_key();
    while (app_state.key_char != KEY_ENTER && app_state.key_char != KEY_ESC) {
        read_key();
        const int c = app_state.key_char;
        if (c >= FIRST_PRINTABLE && c <= LAST_PRINTABLE) {
            if (!typed_any) fill_slot(slot);  // the first character clears the old label
            typed_any = true;
            typed[n] = static_cast<char>(c);
            const char one[2] = {static_cast<char>(c), 0};
            draw_text(TYPED_X + SLOT_PITCH * slot + TYPED_PITCH * n, LABEL_Y, one);
            ++n;
        }
        if (c == KEY_BACKSPACE && n > 0) {
            --n;
            const int box = left + TYPED_PITCH * n;
            fill_bar(box, LABEL_TOP, box + TYPED_BOX, LABEL_BOTTOM);
        }
        if (n == UNIT_LENGTH) app_state.key_char = KEY_ENTER;  // full: ends as Enter does
    }
    for (int i = n; i < UNIT_LENGTH; ++i) typed[i] = ' ';

    if (app_state.key_char == KEY_ENTER && typed_any) {
        for (int i = 0; i < UNIT_LENGTH; ++i) app_state.units[slot][i] = typed[i];
        app_state.units[slot][UNIT_LENGTH] = 0;
    }

    set_color(YELLOW);
    set_text(DEFAULT_FONT, 2);
    set_fill(SOLID_FILL, LIGHTGRAY);
    fill_slot(slot);
    for (int j = 0; j < UNIT_COUNT; ++j) draw_label(j);
}
