// STUB: replaced when this part is built.
#include "shell/sound.h"

void error_beep() {}
void refusal_tone() {}
