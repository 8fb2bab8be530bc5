// QUARLEN.CFG: read and validated at start, rewritten at exit on request.
#pragma once

#include "shell/app_state.h"

#include <cstdint>
#include <cstdio>

void read_config();
void write_config();

// The settings' file, in the current folder.
constexpr const char CONFIG_FILE_NAME[] = "QUARLEN.CFG";

// The file's layout: DOS text of at most 59 characters (the 60th refuses the file), one
// field at each fixed position, counted with the carriage returns dropped.
constexpr int CONFIG_TEXT_SLOTS = 60;
constexpr int POS_PORT = 0;
constexpr int POS_DISPLAY = 2;
constexpr int POS_CHART = 4;
constexpr int POS_SPEED = 6;
constexpr int POS_MULTIPLIER = 8;  // three digits: tens, ones, tenths
constexpr int POS_FIRST_UNIT = 12;  // five labels, each 4 characters from the last
constexpr int UNIT_STRIDE = 4;
constexpr int POS_UNIT_INDEX = 32;
constexpr int CONFIG_TEXT_LENGTH = 33;  // the characters write_config puts out

// Why a configuration text is refused; CONFIG_TAKEN when every test passed.
enum config_fault {
    CONFIG_TAKEN,
    CONFIG_TOO_LONG,  // the 60th character arrived
    CONFIG_BAD_PORT,
    CONFIG_BAD_DISPLAY,
    CONFIG_BAD_CHART,
    CONFIG_BAD_SPEED,
    CONFIG_BAD_MULTIPLIER,
    CONFIG_TOO_SHORT,  // the text ends before the selected label
};

// The settings a configuration file holds, as app_state keeps them.
struct config_settings {
    int16_t port_base;
    int16_t display_mode;
    int16_t chart_kind;
    int16_t speed;
    double multiplier;
    char units[UNIT_COUNT][UNIT_LENGTH + 1];
    int16_t unit_index;
};

// A configuration file's text as the station reads it: carriage returns dropped, 0x1A
// or 0xFF ends it. Positions past the end read as 0.
struct config_text {
    unsigned char chars[CONFIG_TEXT_SLOTS];
    int length;  // -1 when the 60th character arrived
};

// Reads an open configuration file (or its bytes) as DOS text, up to its end or the 60th
// character; the file stays open.
void read_config_text(std::FILE* file, config_text* text);
void read_config_text(const unsigned char* bytes, size_t size, config_text* text);
// Checks the fields in file order and fills settings; returns the first fault, as
// read_config reports it (settings are complete only for CONFIG_TAKEN).
config_fault parse_config_text(const config_text& text, config_settings* settings);
// Both of the above.
config_fault parse_config(std::FILE* file, config_settings* settings);
// The settings into app_state, as read_config takes them.
void apply_config(const config_settings& settings);
// The console text that refuses a file for a fault, its line feeds included.
const char* config_fault_message(config_fault fault);

// The text write_config writes for the settings in app_state, before its line feeds
// become carriage return and line feed on disk.
void compose_config(char* text);
