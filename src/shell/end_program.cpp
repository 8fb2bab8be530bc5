/*
 * Restores the glyph source first, because the ending call never returns.
 */
#include "shell/end_program.h"

#include "pc/pc.h"
#include "shell/app_state.h"

void end_program(int status) {
    pc_set_glyph_source(saved_glyph_source);
    pc_end_program(status);
}
