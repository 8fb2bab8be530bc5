// STUB: replaced when this part is built.
#include "config/editors.h"

void edit_multiplier() {}
void pick_unit() {}
void edit_unit() {}
