// Keys as the station reads them, and the command bar at the bottom of the screen.
#pragma once

#include "pc/pc.h"  // the key codes: KEY_* and SCAN_*

// One key into app_state.key_char / key_scan (extended keys: KEY_EXTENDED and the scan code).
void read_key();
// Waits for any key with one plain read; of an extended key only its first code is taken.
void wait_for_key();

// The empty bar: the command-bar box in light grey, framed in white in the line style in
// force, with the bar's text settings (default font, size 1, left, centred).
void draw_command_box();
void show_command_bar(const char* labels, const char* names);
// The main bar, with the pen parked at the row of value in column chart_x - 1 for the
// line chart.
void show_main_bar();

// Bar texts (Mazovia), each defined once.
extern const char* const MAIN_BAR_KEYS;
extern const char* const MAIN_BAR_NAMES;
extern const char* const CONFIG_BAR_KEYS;
extern const char* const CONFIG_BAR_NAMES;
extern const char* const PORT_BAR_KEYS;
extern const char* const PORT_BAR_NAMES;
extern const char* const DISPLAY_BAR_KEYS;
extern const char* const DISPLAY_BAR_NAMES;
extern const char* const SPEED_BAR_KEYS;
extern const char* const SPEED_BAR_NAMES;
extern const char* const PRINT_BAR_KEYS;
extern const char* const PRINT_BAR_NAMES;
