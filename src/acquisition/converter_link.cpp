// STUB: replaced when this part is built.
#include "acquisition/converter_link.h"

void acquire_sample() {}
void clock_pulse() {}
void detect_converter() {}
