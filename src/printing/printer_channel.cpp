// STUB: replaced when this part is built.
#include "printing/printer_channel.h"

void printer_init() {}
int printer_put(int) { return 0; }
int printer_newline() { return 0; }
void show_print_box(const char*) {}
