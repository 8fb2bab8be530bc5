// The VGA text mode as the console writes to it: 80 x 25 character cells, each a
// Mazovia code and a colour attribute (foreground in the low four bits, background in the
// high ones), and a cursor. Writes act as the PC's console does: a line feed goes to the
// start of the next line, a full line wraps, and below the last row the screen scrolls.
//
// render() draws the screen as the window shows it: 8 x 16 cells, 640 x 400 pixels,
// centred on the 640 x 480 screen with black above and below.
#pragma once

#include "pc/console_font.h"
#include "pc/pc.h"

#include <cstdint>

namespace pc {

constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;
constexpr int TEXT_TOP = (PC_SCREEN_HEIGHT - TEXT_ROWS * GLYPH_HEIGHT) / 2;  // 40
constexpr uint8_t TEXT_ATTRIBUTE = 0x07;  // light grey on black, as DOS leaves it

struct text_screen {
    uint8_t code[TEXT_ROWS][TEXT_COLUMNS];
    uint8_t attribute[TEXT_ROWS][TEXT_COLUMNS];
    int row = 0, column = 0;  // the cursor, from 0
    unsigned changes = 0;  // counts every change, so a viewer knows when to redraw

    text_screen() { clear(); }
    void clear();
    void write(const char* mazovia);
    // Moves the cursor to column, row counted from 1 (clamped to the screen).
    void move_to(int column_1, int row_1);

    // The screen as colour numbers, 640 x 480, with the cursor (an underline in the
    // colour of its cell's text) when cursor_on.
    void render(const console_font& font, bool cursor_on, uint8_t* frame) const;

private:
    void put(uint8_t c);
    void line_feed();
};

}  // namespace pc
