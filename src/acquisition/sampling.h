// One reading per pass, RECORD and PLAYBACK, the counter and the mode badge.
#pragma once

void sample_tick();
void toggle_record();
void toggle_playback();
void show_counter();
