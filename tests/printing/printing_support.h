// A printer for the printing tests: it answers status reads from a list (or runs out of
// paper after N bytes) and keeps every byte; the keyboard keeps the screen at every read.
#pragma once

#include "pc/platform.h"
#include "support/headless_pc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace printing_test {

struct scripted_printer : pc::printer_device {
    std::string bytes;
    std::vector<uint8_t> statuses;  // answered in turn, the last repeating; empty: ready
    size_t next = 0;
    long paper_after = -1;  // out of paper (0x28) once this many bytes were taken
    int status_reads = 0;
    int inits = 0;
    uint8_t init() override;
    uint8_t status() override;
    uint8_t print(uint8_t byte) override;
};

// The box (20, 400)-(620, 440) of a screen, one colour number per pixel.
using box = std::vector<uint8_t>;

// A headless PC with graphics open, the date given, a scripted printer and these keys,
// which keep the screen at every read (screens[i]: the screen when code i was read).
// The chart window (265, 90)-(595, 353) is light grey, with a yellow grid dot and a
// white cursor column, so nothing in it is black.
struct station {
    scripted_printer* printer;
    test::queued_keys* keys;
};
station start(const std::string& date = "2001-05-07", std::vector<uint8_t> keys = {});

box current_box();
box box_of(const std::vector<uint8_t>& screen);  // a kept screen's box
void put(int x, int y, int colour);  // straight into the framebuffer

// Is the message line of the box (yellow, at y 425) showing exactly this text? Compared
// with the text drawn by the surface alone on a scratch screen.
bool message_line_is(const box& b, const char* text);
// The box's key-name line (blue, y 410) and meaning line (yellow, y 425) are these texts.
bool bar_lines_are(const box& b, const char* keys_line, const char* names_line);

// The stream a printout must start with, up to and including the two line feeds.
std::string header(const std::string& multiplier_line, const std::string& date_line, bool nlq);

}  // namespace printing_test
