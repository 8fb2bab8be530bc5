// The seven-segment readout.
#pragma once

void lcd_show(int x, int y);
void lcd_refresh();
// A reading as the readout scales it: value x multiplier / 51.
double scaled_reading(int value);
