// The converter's wire protocol on the parallel port and its presence test.
#pragma once

#include <cstdint>

// Data register lines and status register inputs, as the port reads them (no inversion).
constexpr uint8_t LINE_SELECT = 0x01;     // data bit 0
constexpr uint8_t LINE_CLOCK = 0x02;      // data bit 1
constexpr uint8_t STATUS_DATA = 0x40;     // status bit 6 (Acknowledge): converter data, high = 1
constexpr uint8_t STATUS_LOOPBACK = 0x20; // status bit 5 (Paper End): presence loop-back

void acquire_sample();
void clock_pulse();
void detect_converter();
