// STUB: replaced when this part is built.
#include "display/status_panel.h"

void status_panel_update() {}
void format_significant(double, int, char* out) { out[0] = 0; }
