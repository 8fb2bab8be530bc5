// The strip chart and the dispatch of a reading to the active display.
#pragma once

void show_value();
void chart_point();
void chart_line();
void draw_chart_grid();
