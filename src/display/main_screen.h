/*
 * Declares the drawing of the main screen and of rectangular bevels.
 */
#pragma once

void draw_main_screen();
void draw_bevel(int left, int top, int right, int bottom);
