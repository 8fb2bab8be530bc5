// QUARLEN.CFG: read and validated at start, rewritten at exit on request.
#pragma once

#include <cstdio>

void read_config();
void write_config();

// The settings' file, in the current folder.
constexpr const char CONFIG_FILE_NAME[] = "QUARLEN.CFG";

// Why a configuration text is refused; CONFIG_TAKEN when every test passed.
enum config_fault {
    CONFIG_TAKEN,
    CONFIG_TOO_LONG,
    CONFIG_BAD_PORT,
    CONFIG_BAD_DISPLAY,
    CONFIG_BAD_CHART,
    CONFIG_BAD_SPEED,
    CONFIG_BAD_MULTIPLIER,
};

// Reads an open configuration file to its end as DOS text and takes the settings into
// app_state, each as soon as its test passes. Returns the first fault, as read_config
// reports it; the file stays open.
config_fault parse_config(std::FILE* file);
// The console text that refuses a file for a fault, its line feeds included.
const char* config_fault_message(config_fault fault);

constexpr int CONFIG_TEXT_LENGTH = 33;  // the characters write_config puts out
// The text write_config writes for the settings in app_state, before its line feeds
// become carriage return and line feed on disk.
void compose_config(char* text);
