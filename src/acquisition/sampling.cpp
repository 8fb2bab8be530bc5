// STUB: replaced when this part is built.
#include "acquisition/sampling.h"

void sample_tick() {}
void toggle_record() {}
void toggle_playback() {}
void show_counter() {}
