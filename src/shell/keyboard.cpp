/*
 * Reads keys into app_state and draws the two-line bar that tells the operator which keys work.
 * Menus show their bar, then loop on read_key() and test key_char and key_scan. The drawing is
 * layered: show_main_bar() uses show_command_bar(), which starts from draw_command_box() and
 * relies on the text settings made there.
 */
#include "shell/keyboard.h"

#include "display/screen_places.h"
#include "display/surface.h"
#include "pc/pc.h"
#include "shell/app_state.h"
#include "shell/mazovia_text.h"

// Every bar: key names on the first line, each meaning below the first character of its key.
// clang-format off
const char* const MAIN_BAR_KEYS =
    "F1            F2      F3       F4          F5        F8           F10";
const char* const MAIN_BAR_NAMES =
    "Konfiguracja  Nagraj  Wczytaj  Start/Stop  Wyświetl  Drukuj       Koniec "_mz;
const char* const CONFIG_BAR_KEYS =
    "F1    F2            F3       F4         F5                        ESC";
const char* const CONFIG_BAR_NAMES =
    "Port  Wyświetlanie  Mnożnik  Jednostki  Szybkość                  Powrót"_mz;
const char* const PORT_BAR_KEYS =
    "F1     F2                                                       ESC";
const char* const PORT_BAR_NAMES =
    "LPT1   LPT2                                                     Powrot";
const char* const DISPLAY_BAR_KEYS =
    "F1     F2                F3                F4                  ESC";
const char* const DISPLAY_BAR_NAMES =
    "LCD    Wykres punktowy   Wykres liniowy    Analogowy           Powrót"_mz;
const char* const SPEED_BAR_KEYS =
    "F1           F2      F3                                          ESC";
const char* const SPEED_BAR_NAMES =
    "Rejestrator  Wolno   Szybko                                      Powrót"_mz;
const char* const PRINT_BAR_KEYS =
    "F1                     F2                                       ESC";
const char* const PRINT_BAR_NAMES =
    "drukowanie szybkie     drukowanie NLQ                           Powrot";
// clang-format on

void read_key() {
    app_state.key_char = pc_read_key();
    // Cleared for each key, so that the scan code of an earlier function key is not taken for part
    // of a plain one.
    app_state.key_scan = 0;
    if (app_state.key_char == KEY_EXTENDED) app_state.key_scan = pc_read_key();
}

// Leaves key_char and key_scan as they were, so a pause for a message does not disturb a loop that
// tests them.
void wait_for_key() { (void)pc_read_key(); }

void draw_command_box() {
    set_text_align(LEFT_TEXT, CENTER_TEXT);
    set_text(DEFAULT_FONT, 1);
    set_fill(SOLID_FILL, LIGHTGRAY);
    // Colours the frame and stays in force afterwards: the file-name prompt draws its first text
    // in it, while show_command_bar() sets its own colours.
    set_color(WHITE);
    fill_bar(COMMAND_BAR.left, COMMAND_BAR.top, COMMAND_BAR.right, COMMAND_BAR.bottom);
    draw_rect(COMMAND_BAR.left, COMMAND_BAR.top, COMMAND_BAR.right, COMMAND_BAR.bottom);
}

void show_command_bar(const char* labels, const char* names) {
    draw_command_box();
    set_color(BLUE);
    draw_text(BAR_TEXT_X, BAR_KEYS_Y, labels);
    set_color(YELLOW);
    draw_text(BAR_TEXT_X, BAR_NAMES_Y, names);
}

void show_main_bar() {
    show_command_bar(MAIN_BAR_KEYS, MAIN_BAR_NAMES);
    // Done after all the bar's drawing, so that nothing drawn here can displace the pen again.
    move_to(app_state.chart_x - 1, reading_row(app_state.value));
}
