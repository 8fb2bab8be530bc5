// STUB: replaced when this part is built.
#include "shell/app_state.h"

const uint8_t glyph_table[128][8] = {};
