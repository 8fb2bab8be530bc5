// STUB: replaced when this part is built.
#include "display/readout.h"

void lcd_show(int, int) {}
void lcd_refresh() {}
