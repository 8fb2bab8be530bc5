// The seven-segment readout.
#pragma once

void lcd_show(int x, int y);
void lcd_refresh();
// A reading as the readout scales it: value x multiplier / 51.
double scaled_reading(int value);
// Forgets the pictures the readout keeps of its window and cells (for a fresh screen).
void reset_readout_cache();
