// Bytes to printer 0 through the BIOS-style service, with its status rules.
#pragma once

#include <cstdint>

constexpr uint8_t PRINTER_TIMEOUT = 0x01;
constexpr uint8_t PRINTER_IO_ERROR = 0x08;
constexpr uint8_t PRINTER_SELECTED = 0x10;
constexpr uint8_t PRINTER_PAPER_OUT = 0x20;
constexpr uint8_t PRINTER_ACK = 0x40;
constexpr uint8_t PRINTER_NOT_BUSY = 0x80;

void printer_init();
int printer_put(int byte);
int printer_newline();
void show_print_box(const char* text);
