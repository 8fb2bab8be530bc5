// STUB: replaced when this part is built.
#include "display/chart.h"

void show_value() {}
void chart_point() {}
void chart_line() {}
void draw_chart_grid() {}
