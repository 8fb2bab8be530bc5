// The numbers of the PC the station talks to, each named once: the two parallel ports
// and their registers, the converter card's lines with their polarity, the BIOS printer
// status bits and the DOS key codes. pc.h includes this header, so the program and every
// backend below src/pc/ take them from here.
#pragma once

#include <cstdint>

// ---- the parallel ports ----------------------------------------------------------------
constexpr uint16_t LPT1_BASE = 0x378;
constexpr uint16_t LPT2_BASE = 0x278;
// Registers as offsets from the base: the data register is written, the status register read.
constexpr int LPT_DATA = 0;
constexpr int LPT_STATUS = 1;
// An absent port, or a read that fails, answers with every line high.
constexpr uint8_t LPT_FLOATING = 0xFF;

// ---- the converter card ------------------------------------------------------------------
// Data register lines the card listens to; a written 1 drives the line high.
// clang-format off
constexpr uint8_t LINE_SELECT = 0x01;    // bit 0, active low: its fall latches a conversion,
                                         // high deselects the card
constexpr uint8_t LINE_CLOCK = 0x02;     // bit 1: the card moves on each falling edge
constexpr uint8_t LINE_LOOPBACK = 0x80;  // bit 7: wired through the card to STATUS_LOOPBACK
// Status register lines the card drives, as the port reads them: plain levels, no inversion.
constexpr uint8_t STATUS_DATA = 0x40;      // bit 6 (the nACK pin): the serial data, high = 1
constexpr uint8_t STATUS_LOOPBACK = 0x20;  // bit 5 (the paper-end pin): high exactly while
                                           // LINE_LOOPBACK is high
// clang-format on
// The pins the card leaves alone: the reserved bits 0..2, nERROR and SELECT pulled high
// read 1; BUSY pulled high reads 0 through the port's inverter on bit 7.
constexpr uint8_t STATUS_UNDRIVEN = 0x1F;
// The presence test drives every data line high, then every line low.
constexpr uint8_t LINES_ALL_HIGH = 0xFF;
constexpr uint8_t LINES_ALL_LOW = 0x00;

// ---- the BIOS printer service ------------------------------------------------------------
// The status byte every printer call answers with; each bit is 1 when its condition holds.
constexpr uint8_t PRINTER_TIMEOUT = 0x01;
constexpr uint8_t PRINTER_IO_ERROR = 0x08;
constexpr uint8_t PRINTER_SELECTED = 0x10;
constexpr uint8_t PRINTER_PAPER_OUT = 0x20;
constexpr uint8_t PRINTER_ACK = 0x40;
constexpr uint8_t PRINTER_NOT_BUSY = 0x80;
constexpr uint8_t PRINTER_READY = PRINTER_NOT_BUSY | PRINTER_SELECTED;
// The status register's printer lines (bits 3..7) as the port reads them: BUSY already
// inverted by the port (1 = not busy), ACK and ERROR still active low. The BIOS byte is
// these bits with ACK and ERROR turned the other way.
constexpr uint8_t STATUS_PRINTER_LINES = 0xF8;
constexpr uint8_t STATUS_ACTIVE_LOW = PRINTER_ACK | PRINTER_IO_ERROR;

// ---- the DOS keyboard ----------------------------------------------------------------------
// One code per key; an extended key gives KEY_EXTENDED, then its scan code.
constexpr uint8_t KEY_EXTENDED = 0;
constexpr uint8_t KEY_BACKSPACE = 8;
constexpr uint8_t KEY_TAB = 9;
constexpr uint8_t KEY_ENTER = 13;
constexpr uint8_t KEY_ESC = 27;
constexpr uint8_t KEY_SPACE = 32;

// Scan codes of the extended keys. F1..F10 are consecutive, and so are the same keys
// with Shift, with Ctrl and with Alt.
constexpr uint8_t SCAN_F1 = 59;
constexpr uint8_t SCAN_F2 = 60;
constexpr uint8_t SCAN_F3 = 61;
constexpr uint8_t SCAN_F4 = 62;
constexpr uint8_t SCAN_F5 = 63;
constexpr uint8_t SCAN_F6 = 64;
constexpr uint8_t SCAN_F7 = 65;
constexpr uint8_t SCAN_F8 = 66;
constexpr uint8_t SCAN_F9 = 67;
constexpr uint8_t SCAN_F10 = 68;
constexpr uint8_t SCAN_HOME = 71;
constexpr uint8_t SCAN_UP = 72;
constexpr uint8_t SCAN_PGUP = 73;
constexpr uint8_t SCAN_LEFT = 75;
constexpr uint8_t SCAN_RIGHT = 77;
constexpr uint8_t SCAN_END = 79;
constexpr uint8_t SCAN_DOWN = 80;
constexpr uint8_t SCAN_PGDN = 81;
constexpr uint8_t SCAN_INS = 82;
constexpr uint8_t SCAN_DEL = 83;
constexpr uint8_t SCAN_SHIFT_F1 = 84;
constexpr uint8_t SCAN_CTRL_F1 = 94;
constexpr uint8_t SCAN_ALT_F1 = 104;
