// The one program-wide record of the station and the fixed tables beside it.
#pragma once

#include "pc/pc.h"  // LPT1_BASE and LPT2_BASE, the values of port_base

#include <cstdint>

// The limits of the state: readings in a recording, the multiplier's range, the labels.
constexpr int SAMPLE_CAPACITY = 10000;
constexpr double MULTIPLIER_MIN = 0.1;
constexpr double MULTIPLIER_MAX = 39.9;
constexpr int UNIT_COUNT = 5;
constexpr int UNIT_LENGTH = 3;
constexpr int FILE_NAME_LENGTH = 12;

enum display_kind : int16_t { DISPLAY_READOUT = 0, DISPLAY_CHART = 1, DISPLAY_GAUGE = 2 };
enum chart_style : int16_t { CHART_POINTS = 1, CHART_LINES = 2 };
enum pace : int16_t { SPEED_RECORDER = 0, SPEED_SLOW = 1, SPEED_FAST = 2 };
enum print_kind : int16_t { PRINT_DRAFT = 1, PRINT_NLQ = 2 };

struct app_state_record {
    // configuration
    int16_t port_base;
    int16_t display_mode;
    int16_t chart_kind;
    int16_t speed;
    double multiplier;
    char units[UNIT_COUNT][UNIT_LENGTH + 1];
    int16_t unit_index;
    // readings
    int16_t value;
    int16_t prev_value;
    // the recording
    int16_t samples[SAMPLE_CAPACITY];
    int16_t sample_index;
    int16_t playback_length;
    int16_t recording;
    int16_t playing;
    // displays and printing
    int16_t chart_x;
    int16_t print_quality;
    // the converter's lines
    int16_t port_latch;
    int16_t data_bit;
    // the last key
    int16_t key_char;
    int16_t key_scan;
};

extern app_state_record app_state;

// Needle end points of the analog gauge for every reading 0..255.
struct needle_points {
    int16_t inner_x[256];
    int16_t inner_y[256];
    int16_t outer_x[256];
    int16_t outer_y[256];
};
extern needle_points needle_table;

// 8x8 glyphs for codes 128..255: glyph c at c - 128, top row first, bit 7 leftmost.
extern const uint8_t glyph_table[128][8];

// The last name typed at the file-name prompt; " " means the prompt was cancelled.
extern char file_name[FILE_NAME_LENGTH + 1];

// The upper-half glyph source in force before start-up installed glyph_table.
extern const uint8_t* saved_glyph_source;

// Back to the state of a fresh start (every field 0, the chart's and the readout's
// knowledge of the screen forgotten); for tests.
void reset_app_state();
