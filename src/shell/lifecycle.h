// Start-up, the main loop and the end of the program.
#pragma once

// The whole run: start-up, the main loop until F10, the end sequence. Does not return.
[[noreturn]] void run_program();

// What the graphics platform reports before graphics is opened.
struct graphics_report {
    bool vga;  // the adapter is a VGA
    bool mode_640x480x16;  // and its best mode is 640x480 with 16 colours
};
graphics_report detect_graphics();

// Start-up steps 2 to 4: adapter test, glyph source, graphics. Ends with status 1 on failure.
void start_graphics();
// After the main screen is drawn: a recording the journal of a run that did not end
// cleanly kept is loaded as a finished recording (buffer and playback_length).
void recover_recording();
// One pass of the main loop. Returns false when F10 ended the loop.
bool main_loop_pass();
// Graphics closed, the exit screen, the save prompt; ends the program.
[[noreturn]] void end_sequence();
