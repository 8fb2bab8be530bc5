#pragma once

// 100 Hz for 300 ms: a failed file operation.
void error_beep();
// 100 Hz for 50 ms: RECORD or PLAYBACK refused.
void refusal_tone();
