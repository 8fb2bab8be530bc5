/*
 * Each sound starts the speaker, waits out its length and silences it, so the caller is held up
 * meanwhile.
 */
#include "shell/sound.h"

#include "pc/pc.h"

namespace {
void tone(unsigned hz, unsigned ms) {
    pc_sound(hz);
    pc_delay(ms);
    pc_nosound();
}
}  // namespace

void error_beep() { tone(100, 300); }
void refusal_tone() { tone(100, 50); }
