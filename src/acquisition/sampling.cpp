// One reading per pass of the main loop, RECORD and PLAYBACK, the reading counter and
// the mode badge. The pen is the line chart's cursor, so nothing here may move it.
#include "acquisition/sampling.h"

#include "acquisition/converter_link.h"
#include "display/readout.h"
#include "display/screen_places.h"
#include "display/surface.h"
#include "pc/pc.h"
#include "shell/app_state.h"
#include "shell/sound.h"

#include <cstdio>

namespace {

// At the fast pace the counter is redrawn only every COUNTER_STRIDE stored readings.
constexpr int COUNTER_STRIDE = 20;

// Leaves LIGHTCYAN as the current fill, so whoever fills another box next has to set its own.
void fill_counter_box() {
    set_fill(SOLID_FILL, LIGHTCYAN);
    fill_bar(COUNTER_BOX.left, COUNTER_BOX.top, COUNTER_BOX.right, COUNTER_BOX.bottom);
}

// The counter shows "-----" while no mode counts.
void clear_counter() {
    fill_counter_box();
    set_color(RED);
    // The row is saved before the text is drawn and restored afterwards, while the column is
    // whatever the pen holds by then.
    int y = pen_y();
    draw_text(COUNTER_TEXT_X, COUNTER_TEXT_Y, "-----");
    move_to(pen_x(), y);
}

// Fills with the current style, so callers choose the colour first: WHITE under a badge, MAGENTA
// to erase it.
void fill_badge_box() { fill_bar(BADGE_BOX.left, BADGE_BOX.top, BADGE_BOX.right, BADGE_BOX.bottom); }

void show_badge(const char* text) {
    set_fill(SOLID_FILL, WHITE);
    fill_badge_box();
    set_color(RED);
    draw_text(BADGE_TEXT_X, BADGE_TEXT_Y, text);
}

void erase_badge() {
    set_fill(SOLID_FILL, MAGENTA);
    fill_badge_box();
}

// Stores the value acquire_sample has just left. Once the buffer is full, further readings are
// dropped and the index stays at SAMPLE_CAPACITY, but RECORD remains on until it is toggled.
void record_reading() {
    int y = pen_y();
    if (app_state.sample_index < SAMPLE_CAPACITY) {
        app_state.samples[app_state.sample_index] = app_state.value;
        pc_recording_stored(app_state.sample_index, app_state.value);
        ++app_state.sample_index;
        // The index has already advanced, so the counter shows how many readings are stored. At
        // SPEED_FAST it changes at 20, 40, 60; readings 21 to 39 leave 00020 standing.
        if (app_state.speed != SPEED_FAST || app_state.sample_index % COUNTER_STRIDE == 0) show_counter();
    }
    move_to(pen_x(), y);
}

// At the end of the recording it returns with the last value and index untouched, and playback
// stays on until toggled.
void play_reading() {
    // The buffer's end bounds a playback even if a length ever claimed more.
    if (app_state.sample_index >= app_state.playback_length || app_state.sample_index >= SAMPLE_CAPACITY) return;
    int y = pen_y();
    app_state.prev_value = app_state.value;
    app_state.value = app_state.samples[app_state.sample_index];
    ++app_state.sample_index;
    pc_reading_shown(app_state.value, scaled_reading(app_state.value), PC_READING_PLAYBACK);
    show_counter();
    pc_delay(1);
    move_to(pen_x(), y);
}

}  // namespace

void show_counter() {
    fill_counter_box();
    set_color(RED);
    char text[8];
    std::snprintf(text, sizeof text, "%05d", static_cast<int>(app_state.sample_index));
    draw_text(COUNTER_TEXT_X, COUNTER_TEXT_Y, text);
}

// Playback returns before acquire_sample, which would overwrite the value and previous value taken
// from the buffer.
void sample_tick() {
    if (app_state.playing) {
        play_reading();
        return;
    }
    acquire_sample();
    if (app_state.recording) record_reading();
    pc_reading_shown(app_state.value, scaled_reading(app_state.value),
                     app_state.recording ? PC_READING_RECORD : PC_READING_LIVE);
}

void toggle_record() {
    if (app_state.recording) {
        app_state.recording = 0;
        erase_badge();
        clear_counter();
        // The index equals the number of readings stored, so it becomes the length. It is not
        // cleared here; starting either mode does that.
        app_state.playback_length = app_state.sample_index;
        pc_recording_stopped(app_state.playback_length);
    } else if (app_state.playing) {
        refusal_tone();
    } else {
        app_state.recording = 1;
        app_state.sample_index = 0;
        app_state.playback_length = 0;
        pc_recording_started();
        show_badge("RECORD");
    }
}

// With a playback length of 0 the mode and badge still come on, but play_reading returns at once
// on each pass.
void toggle_playback() {
    if (app_state.playing) {
        app_state.playing = 0;
        app_state.sample_index = 0;
        erase_badge();
        clear_counter();
    } else if (app_state.recording) {
        refusal_tone();
    } else {
        int y = pen_y();
        app_state.playing = 1;
        app_state.sample_index = 0;
        show_badge("PLAYBACK");
        move_to(pen_x(), y);
    }
}
