// The PC under the station: the one narrow interface through which the program reaches
// the screen, the keyboard, the parallel ports, the printer, the clock, the speaker, the
// text console, the files and the date. Every function here is implemented once per
// backend below src/pc/ and bound at start-up by main.cpp; the program never sees which
// one runs.
#pragma once

#include "pc/codes.h"  // port bases and lines, printer status bits, key codes
#include "pc/text.h"  // UTF-8 and the Mazovia code page

#include <cstdint>
#include <cstdio>

// ---- video -------------------------------------------------------------------------
enum pc_adapter_kind { PC_ADAPTER_NONE = 0, PC_ADAPTER_OTHER = 1, PC_ADAPTER_VGA = 2 };
enum pc_video_mode { PC_MODE_NONE = 0, PC_MODE_OTHER = 1, PC_MODE_640X480X16 = 2 };

constexpr int PC_SCREEN_WIDTH = 640;
constexpr int PC_SCREEN_HEIGHT = 480;

// Which adapter is present and which is its best mode, asked before graphics opens.
void pc_detect_graphics(pc_adapter_kind* adapter, pc_video_mode* best_mode);
// Enters 640x480 with 16 colours. Returns 0 on success, otherwise a short text
// describing the failure (static storage).
const char* pc_open_graphics();
// Back to the text screen; the framebuffer keeps its last picture for screenshots.
void pc_close_graphics();
// The 640x480 framebuffer, one byte per pixel holding a colour number 0..15, row major.
uint8_t* pc_framebuffer();

// ---- keyboard ------------------------------------------------------------------------
// True when a key code is waiting. Never blocks.
bool pc_key_waiting();
// One key code 0..255, waiting for it. An extended key arrives as KEY_EXTENDED, then its
// scan code.
uint8_t pc_read_key();

// ---- parallel ports ------------------------------------------------------------------
// Byte-wide I/O at the data (base + LPT_DATA) and status (base + LPT_STATUS) registers
// of LPT1_BASE and LPT2_BASE.
void pc_port_out(uint16_t port, uint8_t value);
uint8_t pc_port_in(uint16_t port);

// ---- printer (BIOS-style service for printer 0) --------------------------------------
// Each call answers with the status byte of the PRINTER_* bits.
uint8_t pc_printer_init(int printer);
uint8_t pc_printer_status(int printer);
uint8_t pc_printer_print(int printer, uint8_t byte);

// ---- timer and speaker ----------------------------------------------------------------
void pc_delay(unsigned milliseconds);
// Waits as milliseconds delays of 1 ms would, each after a key test, and ends as soon as
// a key is waiting (the key stays queued). True when a key (or the window's closing)
// ended the wait. Where the PC can, it sleeps through the wait and wakes for the key,
// instead of once a millisecond.
bool pc_wait_for_key(unsigned milliseconds);
void pc_sound(unsigned frequency_hz);
void pc_nosound();

// ---- text console (Mazovia bytes; rows and columns count from 1) ----------------------
void pc_console_clear();
void pc_console_write(const char* text);
void pc_console_write_at(int column, int row, const char* text);
// One key from the operator without echo.
uint8_t pc_console_read_key();
void pc_console_normal_cursor();

// ---- glyphs for codes 128..255 of the bitmap font: 128 glyphs of 8 bytes --------------
const uint8_t* pc_glyph_source();
void pc_set_glyph_source(const uint8_t* glyphs);

// ---- date ------------------------------------------------------------------------------
struct pc_date {
    int day;
    int month;
    int year;
};
pc_date pc_get_date();

// ---- files (names relative to the current folder) -------------------------------------
// Every failure here also writes one line on stderr naming the file and the system's
// reason ("quarlen: run1.dat: No space left on device"); the program's own message on
// the screen stays its business.
//
// Writing replaces a file whole or not at all: the bytes go to a new file with an
// unpredictable name in the target's folder, and pc_file_commit puts them on the disk,
// renames the new file over the target and puts the folder on the disk. Until then, and
// after any failure, the target stays as it was. A device or a FIFO is written in place
// without blocking (a FIFO nobody reads fails at once, one that stops taking bytes within
// a second); a folder, another user's symbolic link and a file the user may not write
// are refused.
// A handle for writing path, or -1.
int pc_file_create(const char* path);
// False when a byte could not be written; commit then fails too.
bool pc_file_write(int handle, const void* bytes, int size);
// True when the whole file is in place (and on the disk). Closes the handle either way.
bool pc_file_commit(int handle);
// Closes the handle; the target stays as it was.
void pc_file_abandon(int handle);
// Reads the whole file into buffer, at most capacity bytes, without blocking on a FIFO or
// device (a FIFO nobody writes fails at once). Returns the number of bytes, or -1 when
// the file cannot be opened or read (a folder among them); *longer tells that it holds
// more than capacity bytes.
long pc_file_read_all(const char* path, void* buffer, long capacity, bool* longer);
// The file as a stdio stream to read byte by byte, on the same rules; nullptr on failure.
std::FILE* pc_file_open_read(const char* path);
// True when path is the file name of the current folder, or resolves to it, or names a
// file of that name in any case ("quarlen.cfg", "sub/Quarlen.Cfg", a link to either).
bool pc_file_is(const char* path, const char* name);
// One line on stderr for the operator: the program's name, ": " and the text.
void pc_note(const char* text);
// Where this machine keeps a sample QUARLEN.CFG.
const char* pc_sample_config_path();

// ---- what the station shows and records ----------------------------------------------
// The program tells the PC each reading it shows, each reading it stores in a recording
// and the settings in force; the PC hands them to whatever keeps or sends readings (a
// journal of the recording, a publisher) on threads of its own. None of these calls
// waits, and without such a receiver each costs a test and a return.
enum pc_reading_mode { PC_READING_LIVE = 0, PC_READING_RECORD = 1, PC_READING_PLAYBACK = 2 };
struct pc_station_settings {
    uint16_t port_base;  // LPT1_BASE or LPT2_BASE
    int speed;  // 0 recorder, 1 slow, 2 fast
    double multiplier;
    char unit[4];  // the selected unit label, Mazovia bytes, zero-terminated
};
// At start-up and each time the configuration menu shows the settings.
void pc_settings_shown(const pc_station_settings* settings);
// A reading the displays show next: its count and its value as the readout scales it.
void pc_reading_shown(int value, double scaled, pc_reading_mode mode);
// RECORD switched on; one reading stored at index of the recording; RECORD switched off
// with length readings recorded.
void pc_recording_started();
void pc_recording_stored(int index, int value);
void pc_recording_stopped(int length);
// At start-up, once the screen is drawn: a recording kept by a run that did not end
// cleanly (the journal of a station that was killed during or after RECORD) is put into
// samples, at most capacity readings. Returns how many; 0 when there is none.
int pc_recovered_recording(int16_t* samples, int capacity);

// ---- end -------------------------------------------------------------------------------
// Tears the PC down (window, terminal, ports, screenshot) and ends the process.
[[noreturn]] void pc_end_program(int status);
