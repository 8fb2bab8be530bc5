// The strip chart and the dispatch of a reading to the active display.
#pragma once

void show_value();
void chart_point();
void chart_line();
void draw_chart_grid();
// Forgets what the chart knows of the grid's state (for a fresh screen): its next pass
// repaints the whole grid, as the first one after start-up does.
void reset_chart_cache();
