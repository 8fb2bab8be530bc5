// The paper of a 9-pin ESC/P printer: a byte stream drawn as the dots the head would
// strike. Pages are A4 sheets at 240 dots per inch in both directions, one byte per
// pixel (1 = ink). Each printer dot is 3 pixels wide, centred on its position, and one
// pin pitch (1/72 inch) tall: the pixel rows whose centres lie within 1/144 inch above
// or below it, so the dots of neighbouring pins touch as a real head's do, and a solid
// column of pins prints without white hairlines.
//
// Head positions: horizontal in 1/720 inch from the left margin, vertical in 1/216 inch
// down the continuous form. Text is 10 characters per inch from a built-in 5 x 7 matrix
// (dots 1/60 inch apart, descenders on pins 8 and 9); NLQ strikes each character twice,
// the second pass 1/120 inch to the right and 1/216 inch lower. Bit images put their
// 8 pins 1/72 inch apart, bit 7 the top pin.
//
// The head stays on the paper whatever the stream says: a move beyond the end of the
// line is ignored and an image stops there, a reverse feed stops at the top of the sheet
// the head is on, a new form length keeps the head's place on its sheet, and nothing is
// drawn past MAX_PAGES sheets. Dots of a line at the foot of a sheet run onto the top of
// the next, as on continuous paper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc::escp {

constexpr int PAGE_DPI = 240;
constexpr int PAGE_WIDTH = 1984;  // 210 mm
constexpr int PAGE_HEIGHT = 2806;  // 297 mm
constexpr int H_UNITS_PER_INCH = 720;
constexpr int V_UNITS_PER_INCH = 216;
constexpr int LEFT_EDGE_PX = 60;  // column 0 sits 1/4 inch from the paper's left edge
constexpr int TOP_OF_FORM_V = 54;  // the first line is 1/4 inch below the top edge
constexpr int FORM_LENGTH_V = 2526;  // one A4 sheet of the continuous form
constexpr int LINE_SPACING_V = 36;  // 1/6 inch, the spacing after reset
constexpr int CHARACTER_H = 72;  // 10 characters per inch
constexpr int MAX_PAGES = 100;  // a stream that feeds further is cut off there

// Where a head position lands on its page image: the centre pixel of the dot.
constexpr int page_x(int h) { return LEFT_EDGE_PX + (h + 1) / 3; }
constexpr int page_y(int v_on_page) { return (v_on_page * 10 + 4) / 9; }

struct page {
    std::vector<uint8_t> ink;  // PAGE_WIDTH x PAGE_HEIGHT, row major; empty: a blank sheet
    bool at(int x, int y) const {
        return !ink.empty() && x >= 0 && y >= 0 && x < PAGE_WIDTH && y < PAGE_HEIGHT &&
               ink[size_t(y) * PAGE_WIDTH + x] != 0;
    }
};

// What the stream held that a printer would not print.
struct problems {
    int unknown = 0;  // escape sequences with an unknown command, skipped
    size_t first_unknown_at = 0;
    uint8_t first_unknown_code = 0;
    bool truncated = false;  // the stream ends inside an escape sequence
    size_t truncated_at = 0;
    int truncated_code = -1;  // the command byte, -1 when the stream ends at ESC
    bool too_long = false;  // more than MAX_PAGES pages
    bool any() const { return unknown > 0 || truncated || too_long; }
};

struct result {
    std::vector<page> pages;  // at least one
    problems issues;
};

// The whole stream's pages at once.
result render(const uint8_t* bytes, size_t size);

// Reads up to size bytes of the stream into buffer; 0 at its end.
using byte_source = std::function<size_t(uint8_t* buffer, size_t size)>;
// Takes a finished page, index counting from 0; it may keep the page's ink (move it out).
// False stops the drawing there.
using page_sink = std::function<bool(size_t index, page& sheet)>;

// Draws the stream one page at a time: each page goes to sink, in order, as soon as the
// head has left it, so only one page image (and a few hundred kilobytes of the stream)
// is held whatever the stream's length. The same pages as render(), at least one.
problems render_pages(const byte_source& source, const page_sink& sink);
// The same for a stream held in memory.
problems render_pages(const uint8_t* bytes, size_t size, const page_sink& sink);

// The length of the escape sequence at the start of bytes (bytes[0] is ESC), counting
// its parameters and bit-image data; 0 while the size bytes held so far do not settle
// it. A printer uses it to tell a form feed from a data byte of the same value.
size_t escape_length(const uint8_t* bytes, size_t size);

// Is NLQ in force at the end of the stream (its last ESC "x" has an odd parameter)?
bool selects_nlq(const uint8_t* bytes, size_t size);

// One line describing the problems (empty when there are none).
std::string describe(const problems& issues);

// The page as a 1-bit grey PNG (black ink on white) with its 240 dpi resolution, replacing
// the file safely (pc/files.h). False on failure, with the reason in why when given.
bool write_page_png(const std::string& path, const page& sheet, std::string* why = nullptr);
// Reads such a PNG back into a page (any 1-bit grey PNG of the page size). For tests.
bool read_page_png(const std::string& path, page& sheet);

}  // namespace pc::escp
