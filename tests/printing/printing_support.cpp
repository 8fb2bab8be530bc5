/*
 * Stands in for a printer and reads message boxes back from pixels, so that tests can check both
 * the bytes sent and the text shown. start() brings up the headless PC and swaps in the scripted
 * printer, whose status answers steer the code under test while print() records what was sent. The
 * text checks take a copy of the box and compare one colour's pixels with the same text drawn
 * afresh. That drawing borrows the live framebuffer, so start() must have run first.
 */
#include "printing/printing_support.h"

#include "display/surface.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <cstring>
#include <stdexcept>

namespace printing_test {
namespace {

constexpr int BOX_L = 20, BOX_T = 400, BOX_R = 620, BOX_B = 440;
constexpr int BOX_W = BOX_R - BOX_L + 1;

// Pixels of one colour on a text line of the box (the line's 8 rows and their margins).
std::vector<bool> line_mask(const box& b, int y, int colour) {
    // Takes 11 rows of 599 pixels, leaving out the box's side borders. For y 425 these are rows
    // 420-430, clear of rows 405-415 used for y 410.
    std::vector<bool> m;
    for (int row = y - 5; row <= y + 5; ++row)
        for (int x = BOX_L + 1; x < BOX_R; ++x) m.push_back(b[size_t(row - BOX_T) * BOX_W + (x - BOX_L)] == colour);
    return m;
}

// The line as the surface draws it on its own, on a scratch copy of the screen.
std::vector<bool> drawn_line(int y, int colour, const char* text) {
    uint8_t* fb = pc_framebuffer();
    std::vector<uint8_t> saved(fb, fb + PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT);
    set_fill(SOLID_FILL, LIGHTGRAY);
    fill_bar(BOX_L, BOX_T, BOX_R, BOX_B);
    set_text_align(LEFT_TEXT, CENTER_TEXT);
    set_text(DEFAULT_FONT, 1);
    set_color(colour);
    draw_text(30, y, text);
    std::vector<bool> m = line_mask(current_box(), y, colour);
    // Puts back the pixels only; fill, alignment, font and colour stay as set above.
    std::memcpy(fb, saved.data(), saved.size());
    return m;
}

}  // namespace

uint8_t scripted_printer::init() {
    ++inits;
    return 0x90;
}

uint8_t scripted_printer::status() {
    ++status_reads;
    // The paper limit comes before the list, and a negative limit turns it off. Below, next stops
    // at the end of the list, so {0x10, 0x90} answers 0x10, then 0x90 for good.
    if (paper_after >= 0 && long(bytes.size()) >= paper_after) return 0x28;
    if (statuses.empty()) return 0x90;
    return statuses[next < statuses.size() ? next++ : statuses.size() - 1];
}

// Takes the byte whatever status() last said, so bytes shows what the caller chose to send.
uint8_t scripted_printer::print(uint8_t byte) {
    bytes.push_back(char(byte));
    return 0x90;
}

station start(const std::string& date, std::vector<uint8_t> keys) {
    test::start_headless("", true, "file:/dev/null", "none", date);
    pc_set_glyph_source(&glyph_table[0][0]);
    app_state.multiplier = 1.0;
    app_state.chart_x = 267;
    for (int y = 90; y <= 353; ++y)
        for (int x = 265; x <= 595; ++x) put(x, y, LIGHTGRAY);
    put(295, 92, YELLOW);
    for (int y = 91; y <= 349; ++y) put(500, y, WHITE);
    station s;
    auto p = std::make_unique<scripted_printer>();
    // Taken before the move below empties p; the station does not own the printer.
    s.printer = p.get();
    pc::set_printer(std::move(p));
    s.keys = test::set_key_codes(std::move(keys), true);
    return s;
}

box box_of(const std::vector<uint8_t>& screen) {
    box b;
    // Row by row, the order line_mask relies on to index a pixel.
    for (int y = BOX_T; y <= BOX_B; ++y)
        for (int x = BOX_L; x <= BOX_R; ++x) b.push_back(screen[size_t(y) * PC_SCREEN_WIDTH + x]);
    return b;
}

box current_box() {
    const uint8_t* fb = pc_framebuffer();
    return box_of(std::vector<uint8_t>(fb, fb + PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT));
}

void put(int x, int y, int colour) { pc_framebuffer()[y * PC_SCREEN_WIDTH + x] = uint8_t(colour); }

bool message_line_is(const box& b, const char* text) {
    return line_mask(b, 425, YELLOW) == drawn_line(425, YELLOW, text);
}

bool bar_lines_are(const box& b, const char* keys_line, const char* names_line) {
    return line_mask(b, 410, BLUE) == drawn_line(410, BLUE, keys_line) &&
           line_mask(b, 425, YELLOW) == drawn_line(425, YELLOW, names_line);
}

std::string header(const std::string& multiplier_line, const std::string& date_line, bool nlq) {
    const std::string rule(70, '*');
    std::string h = "\r";
    if (nlq) h += "\x1bx1";
    h += rule + "\r\n\r\n";
    // The explicit length 6 keeps the closing NUL, which a plain C string would drop.
    h += std::string("((S))\x03") + "     Przetwornik AC TERVO-5" + std::string("((S))\0", 6);
    h += "\r\n\r\n\r\n";
    h += multiplier_line + "\r\n";
    h += date_line + "\r\n\r\n";
    h += rule + "\n\n";
    return h;
}

}  // namespace printing_test
