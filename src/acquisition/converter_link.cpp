// The converter's bit-serial wire protocol and the start-up presence test.
//
// A reading pulls select low, spends one clock pulse to start the conversion and then
// reads the data line after each of seven more falling clock edges, most significant bit
// first. The bit of weight 1 is never clocked out, so every reading is even (0..254).
#include "acquisition/converter_link.h"

#include "display/screen_places.h"
#include "display/surface.h"
#include "pc/pc.h"
#include "shell/app_state.h"

namespace {

constexpr uint8_t LINES_IDLE = LINE_SELECT;  // between readings: select high, clock low
constexpr uint8_t LINES_LOW = LINES_ALL_LOW;  // during a reading, clock low
constexpr uint16_t PROBE_BASES[] = {LPT2_BASE, LPT1_BASE};

uint16_t data_register() { return static_cast<uint16_t>(app_state.port_base + LPT_DATA); }
uint16_t status_register() { return static_cast<uint16_t>(app_state.port_base + LPT_STATUS); }

// Every write of a reading goes through port_latch, which remembers the lines' state.
void write_lines(uint8_t lines) {
    app_state.port_latch = lines;
    pc_port_out(data_register(), static_cast<uint8_t>(app_state.port_latch & 0xFF));
}

// A port counts as a converter when its loop-back input follows the data lines.
bool loopback_answers(uint16_t base) {
    const uint16_t data = static_cast<uint16_t>(base + LPT_DATA);
    const uint16_t status = static_cast<uint16_t>(base + LPT_STATUS);
    pc_port_out(data, LINES_ALL_HIGH);
    if ((pc_port_in(status) & STATUS_LOOPBACK) == 0) return false;
    pc_port_out(data, LINES_ALL_LOW);
    return (pc_port_in(status) & STATUS_LOOPBACK) == 0;
}

}  // namespace

void clock_pulse() {
    write_lines(LINE_CLOCK);
    write_lines(LINES_LOW);
}

void acquire_sample() {
    app_state.prev_value = app_state.value;
    app_state.value = 0;
    write_lines(LINES_LOW);
    clock_pulse();  // starts the conversion; no bit follows this pulse
    for (int n = 7; n > 0; --n) {
        clock_pulse();
        app_state.data_bit = static_cast<int16_t>(pc_port_in(status_register()) & STATUS_DATA);
        if (app_state.data_bit != 0) app_state.value = static_cast<int16_t>(app_state.value + (1 << n));
    }
    write_lines(LINES_IDLE);
}

void detect_converter() {
    bool found = false;
    for (uint16_t base : PROBE_BASES)
        if (loopback_answers(base)) found = true;
    if (found) return;
    set_fill(SOLID_FILL, YELLOW);
    fill_bar(WARNING_BOX.left, WARNING_BOX.top, WARNING_BOX.right, WARNING_BOX.bottom);
    set_color(LIGHTRED);
    draw_rect(WARNING_FRAME.left, WARNING_FRAME.top, WARNING_FRAME.right, WARNING_FRAME.bottom);
    draw_text(WARNING_TEXT_X, WARNING_TEXT_Y, "brak przetwornika");
}
