// Start-up, the main loop and the end of the program.
#pragma once

// The whole run: start-up, the main loop until F10, the end sequence. Does not return.
[[noreturn]] void run_program();

// Start-up steps 2 to 4: adapter test, glyph source, graphics. Ends with status 1 on failure.
void start_graphics();
// One pass of the main loop. Returns false when F10 ended the loop.
bool main_loop_pass();
// Graphics closed, the exit screen, the save prompt; ends the program.
[[noreturn]] void end_sequence();
