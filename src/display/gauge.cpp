// STUB: replaced when this part is built.
#include "display/gauge.h"

void build_needle_table() {}
void gauge_show() {}
void gauge_wipe() {}
