// A QUARLEN converter card in software, on the wire as the hardware is.
//
// It listens to LINE_SELECT (its fall latches a conversion), LINE_CLOCK and LINE_LOOPBACK
// of the data register and drives STATUS_DATA (the serial data) and STATUS_LOOPBACK
// (following LINE_LOOPBACK) of the status register; every other status input reads as an
// undriven port line (pc/codes.h).
//
// After select falls, the first falling clock edge starts the conversion and each later
// falling edge shifts out the next bit, most significant first: the data line after the
// second falling edge carries weight 128, after the eighth weight 2, after the ninth
// weight 1. Time comes from the PC clock, never the wall clock.
#pragma once

#include "pc/platform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pc {

// What the card converts: the 8-bit value of each conversion, taken at time t_us.
struct sim_signal {
    enum kind { WAVE, CONSTANT, RAMP, SINE, FILE_BYTES } what = WAVE;
    int constant = 0;  // CONSTANT: 0..255
    uint64_t period_us = 0;  // SINE
    std::vector<uint8_t> bytes;  // FILE_BYTES, cycled, never empty
    // state
    size_t next_byte = 0;
    int last_ramp = -2;  // RAMP: the first conversion gives 0
    uint32_t noise = 0x9E3779B9u;  // WAVE: seeded, so every run is the same

    uint8_t convert(uint64_t t_us);
};

// Parses SIGNAL (wave, const:N, ramp, sine:PERIOD_MS, file:PATH). False and a reason
// in error when it is not one.
bool parse_sim_signal(const std::string& text, sim_signal& signal, std::string& error);

struct converter_card final : port_device {
    explicit converter_card(sim_signal s) : signal(std::move(s)) {}
    void out(int reg, uint8_t value) override;
    uint8_t in(int reg) override;

    sim_signal signal;
    uint8_t lines = LINES_ALL_HIGH;  // what the PC last wrote to the data register
    uint8_t shift = 0;  // the conversion being clocked out
    int falling_edges = 0;  // since select fell
    bool data_line = false;
    int conversions = 0;
};

// "sim[:SIGNAL]" without the "sim" prefix: "" or ":ramp", ":const:8", ...
std::unique_ptr<port_device> make_sim_card(const std::string& signal, std::string& error);

}  // namespace pc
