// The one way the station ends, from start-up, from the configuration file's writer and
// from the end sequence alike.
#pragma once

// Puts saved_glyph_source back and has the PC end the program with the status.
[[noreturn]] void end_program(int status);
