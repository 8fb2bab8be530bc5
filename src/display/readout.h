// The seven-segment readout.
#pragma once

void lcd_show(int x, int y);
void lcd_refresh();
