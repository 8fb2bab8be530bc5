// The converter's wire protocol on the parallel port and its presence test.
#pragma once

// The card's lines (LINE_*, STATUS_*) are named in pc/codes.h.
#include "pc/pc.h"

void acquire_sample();
void clock_pulse();
void detect_converter();
