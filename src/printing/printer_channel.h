// Bytes to printer 0 through the BIOS-style service, with its status rules.
#pragma once

// The status bits (PRINTER_*) are named in pc/codes.h.
#include "pc/pc.h"

void printer_init();
int printer_put(int byte);
int printer_newline();
void show_print_box(const char* text);
