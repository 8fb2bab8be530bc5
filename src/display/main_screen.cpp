// STUB: replaced when this part is built.
#include "display/main_screen.h"

void draw_main_screen() {}
void draw_bevel(int, int, int, int) {}
