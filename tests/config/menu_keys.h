// Keys for the menu and editor tests, and probes of what the command bar shows.
#pragma once

#include "pc/platform.h"
#include "support/headless_pc.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace menu_test {

using frame = std::vector<uint8_t>;

// Key codes: fn(1) is F1 (0, 59), text("ab") one code per character.
std::vector<uint8_t> fn(int n);
std::vector<uint8_t> ext(int scan);
std::vector<uint8_t> text(const std::string& s);
std::vector<uint8_t> code(int c);
std::vector<uint8_t> keys(std::initializer_list<std::vector<uint8_t>> parts);
inline const std::vector<uint8_t> ESC = {27};
inline const std::vector<uint8_t> ENTER = {13};
inline const std::vector<uint8_t> BACKSPACE = {8};
inline const std::vector<uint8_t> UP = {0, 72};
inline const std::vector<uint8_t> LEFT = {0, 75};

// Binds the keys to the headless PC, keeping the screen at every read: screens[i] shows
// the bar that was up when code i was asked for. The source stays owned by the PC.
test::queued_keys* use_keys(std::vector<uint8_t> codes);

// A headless screen with a known configuration: LPT1, readout, points, fast, 1.0, units
// "V  " "mA " "kg " "  %" "A  ", unit 0; the glyph table installed, the dial face white
// and the needle table built.
void start_station();

// Does the 8-pixel character cell of column c on a bar line (key names at y 410, meanings
// at 425) hold a pixel of the colour?
bool bar_cell_lit(const frame& f, int line_y, int column, int colour);
// The bar's lit cells match the two lines character for character (a blank cell has no
// pixel of the line's colour, every other cell has one). Names the first mismatch.
std::string bar_mismatch(const frame& f, const char* keys_line, const char* names_line);
// Frame width of the command-bar box on its left edge: 1 or 3 (0 when neither).
int bar_frame_width(const frame& f);
// Does the rectangle hold a pixel of the colour?
bool any_pixel(const frame& f, int l, int t, int r, int b, int colour);
frame screen();

// The bar lines as the operator must see them (Mazovia bytes), written out here rather
// than taken from the program, so a wrong column in the program shows.
extern const char* const MAIN_KEYS;
extern const char* const MAIN_NAMES;
extern const char* const MENU_KEYS;
extern const char* const MENU_NAMES;
extern const char* const PORT_KEYS;
extern const char* const PORT_NAMES;
extern const char* const DISPLAY_KEYS;
extern const char* const DISPLAY_NAMES;
extern const char* const SPEED_KEYS;
extern const char* const SPEED_NAMES;

}  // namespace menu_test
