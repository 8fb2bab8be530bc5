/*
 * Keeps a grid of character cells and paints it into a caller's pixel buffer. write() hands each
 * byte to put(), which either stores a cell and steps the cursor or acts on a control code;
 * newlines and full lines both end in line_feed(), the one place that scrolls. render() is const
 * and repaints everything from the cells, so it depends on no earlier frame.
 */
#include "pc/text_screen.h"

#include <cstring>

namespace pc {

namespace {
constexpr int TAB_WIDTH = 8;
constexpr int CURSOR_FIRST_LINE = 14;  // the underline of the normal cursor: lines 14 and 15
}  // namespace

void text_screen::clear() {
    std::memset(code, ' ', sizeof code);
    std::memset(attribute, TEXT_ATTRIBUTE, sizeof attribute);
    row = column = 0;
    ++changes;
}

void text_screen::move_to(int column_1, int row_1) {
    column = column_1 < 1 ? 0 : column_1 > TEXT_COLUMNS ? TEXT_COLUMNS - 1 : column_1 - 1;
    row = row_1 < 1 ? 0 : row_1 > TEXT_ROWS ? TEXT_ROWS - 1 : row_1 - 1;
    ++changes;
}

void text_screen::line_feed() {
    column = 0;
    if (row < TEXT_ROWS - 1) {
        ++row;
        return;
    }
    // The ranges overlap, so memmove is needed: rows 1 to 24 (1920 bytes) move up to rows 0 to 23,
    // and the cursor stays on row 24.
    std::memmove(code[0], code[1], sizeof code - sizeof code[0]);
    std::memmove(attribute[0], attribute[1], sizeof attribute - sizeof attribute[0]);
    std::memset(code[TEXT_ROWS - 1], ' ', TEXT_COLUMNS);
    std::memset(attribute[TEXT_ROWS - 1], TEXT_ATTRIBUTE, TEXT_COLUMNS);
}

void text_screen::put(uint8_t c) {
    switch (c) {
        case '\n': line_feed(); return;
        case '\r': column = 0; return;
        case '\a': return;  // the bell sounds, nothing is shown
        case '\b':
            if (column > 0) --column;
            return;
        case '\t':
            // Prints at least one space, so a tab at column 8 goes on to 16. From column 79 the
            // space wraps to column 0, which also ends the loop.
            do put(' ');
            while (column % TAB_WIDTH != 0);
            return;
        default: break;
    }
    code[row][column] = c;
    attribute[row][column] = TEXT_ATTRIBUTE;
    // Wraps at once, so column is below 80 whenever the next byte is stored.
    if (++column == TEXT_COLUMNS) line_feed();
}

void text_screen::write(const char* mazovia) {
    for (const char* p = mazovia; *p; ++p) put(uint8_t(*p));
    ++changes;
}

void text_screen::render(const console_font& font, bool cursor_on, uint8_t* frame) const {
    // These two fills cover just the margins; the cells overwrite all 640 pixels of each row
    // between them.
    std::memset(frame, 0, size_t(PC_SCREEN_WIDTH) * TEXT_TOP);
    std::memset(frame + size_t(PC_SCREEN_WIDTH) * (TEXT_TOP + TEXT_ROWS * GLYPH_HEIGHT), 0,
                size_t(PC_SCREEN_WIDTH) * (PC_SCREEN_HEIGHT - TEXT_TOP - TEXT_ROWS * GLYPH_HEIGHT));
    for (int r = 0; r < TEXT_ROWS; ++r)
        for (int c = 0; c < TEXT_COLUMNS; ++c) {
            const uint8_t* glyph = font.glyphs[code[r][c]];
            const uint8_t fg = attribute[r][c] & 0x0F, bg = attribute[r][c] >> 4;
            const bool cursor_here = cursor_on && r == row && c == column;
            for (int y = 0; y < GLYPH_HEIGHT; ++y) {
                uint8_t bits = glyph[y];
                if (cursor_here && y >= CURSOR_FIRST_LINE) bits = 0xFF;
                uint8_t* out = frame + size_t(TEXT_TOP + r * GLYPH_HEIGHT + y) * PC_SCREEN_WIDTH + c * GLYPH_WIDTH;
                for (int x = 0; x < GLYPH_WIDTH; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
            }
        }
}

}  // namespace pc
