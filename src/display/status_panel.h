#pragma once

// Status bar values, dial and chart scale labels, unit labels, forced readout redraw.
void status_panel_update();
// A number in general form with the given significant digits (trailing zeros and point
// dropped), written into out (at least 16 bytes).
void format_significant(double value, int digits, char* out);
