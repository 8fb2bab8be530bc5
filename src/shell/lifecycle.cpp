// STUB: replaced when this part is built.
#include "shell/lifecycle.h"
#include "pc/pc.h"

[[noreturn]] void run_program() { pc_end_program(0); }
void start_graphics() {}
bool main_loop_pass() { return false; }
[[noreturn]] void end_sequence() { pc_end_program(0); }
