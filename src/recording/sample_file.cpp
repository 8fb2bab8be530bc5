// Saving the recording buffer to a file and loading one back (F2, F3).
//
// A recording file is raw bytes, one per sample, in buffer order, with no header. Both
// dialogs ask for the name in the command-bar box, report the outcome there in red, wait
// for a key and hand the box back to the main bar. A file is opened and closed within
// one call; every path out of a dialog closes what it opened.
#include "recording/sample_file.h"

#include "display/surface.h"
#include "shell/app_state.h"
#include "shell/keyboard.h"
#include "shell/mazovia_text.h"
#include "shell/sound.h"

#include <cstdio>
#include <cstring>

namespace {

// The entry field and the pitch of the typed characters.
constexpr int FIELD_LEFT = 198;
constexpr int FIELD_TOP = 409;
constexpr int FIELD_RIGHT = 316;
constexpr int FIELD_BOTTOM = 428;
constexpr int NAME_X = 200;
constexpr int CHAR_PITCH = 9;
constexpr int CELL_WIDTH = 10;  // a cell's erase box: 198 + 9c .. 208 + 9c
constexpr int MESSAGE_Y = 420;

constexpr int FIRST_PRINTABLE = 32;
constexpr int LAST_PRINTABLE = 126;

const char* const CANCELLED_NAME = " ";
const char* const PROMPT_TEXT = "Podaj nazwe pliku:"_mz;
const char* const DONE_TEXT = "Wcisnij dowolny klawisz"_mz;
const char* const CREATE_FAILED_TEXT = "Blad zapisu pliku z danymi!"_mz;
const char* const WRITE_FAILED_TEXT = "Blad zapisu do pliku z danymi"_mz;
const char* const OPEN_FAILED_TEXT = "Blad odczytu pliku z danymi!"_mz;
const char* const TOO_LONG_TEXT = "Uszkodzony plik z danymi!"_mz;

// A load reads the whole file here first, one byte more than a recording can hold, so a
// read error leaves the recording as it was and an overlong file is told by its length.
unsigned char load_buffer[SAMPLE_CAPACITY + 1];

bool prompt_cancelled() { return std::strcmp(file_name, CANCELLED_NAME) == 0; }

// A message in the box beside the prompt, in the colour the prompt left (red).
void show_outcome(int x, const char* text, bool beep) {
    draw_text(x, MESSAGE_Y, text);
    if (beep) error_beep();
    wait_for_key();
}

void leave_dialog() {
    set_text(DEFAULT_FONT, 1);
    show_main_bar();
}

}  // namespace

void prompt_file_name() {
    draw_command_box();
    set_fill(SOLID_FILL, WHITE);
    fill_bar(FIELD_LEFT, FIELD_TOP, FIELD_RIGHT, FIELD_BOTTOM);
    draw_text(50, MESSAGE_Y, PROMPT_TEXT);

    set_color(RED);
    app_state.key_char = 0;
    app_state.key_scan = 0;

    char name[FILE_NAME_LENGTH + 1] = {};
    int count = 0;
    while (app_state.key_char != KEY_ESC && app_state.key_char != KEY_ENTER) {
        read_key();
        const int c = app_state.key_char;
        if (c >= FIRST_PRINTABLE && c <= LAST_PRINTABLE) {
            const char one[2] = {static_cast<char>(c), '\0'};
            name[count] = one[0];
            draw_text(NAME_X + CHAR_PITCH * count, MESSAGE_Y, one);
            ++count;
        }
        if (c == KEY_BACKSPACE && count > 0) {
            --count;
            fill_bar(FIELD_LEFT + CHAR_PITCH * count, FIELD_TOP,
                     FIELD_LEFT + CELL_WIDTH + CHAR_PITCH * count, FIELD_BOTTOM);
        }
        if (count == FILE_NAME_LENGTH) app_state.key_char = KEY_ENTER;
    }
    name[count] = '\0';

    if (app_state.key_char == KEY_ENTER) {
        std::memcpy(file_name, name, sizeof file_name);
    } else {
        std::strcpy(file_name, CANCELLED_NAME);
    }
}

void save_samples() {
    prompt_file_name();
    if (prompt_cancelled()) {
        leave_dialog();
        return;
    }

    std::FILE* file = std::fopen(file_name, "wb");
    if (!file) {
        show_outcome(400, CREATE_FAILED_TEXT, true);
        leave_dialog();
        return;
    }

    bool written = true;
    for (int i = 0; i < app_state.sample_index && written; ++i) {
        written = std::fputc(app_state.samples[i] & 0xFF, file) != EOF;
    }
    // The bytes sit in the stream's buffer until the close flushes them: a close that
    // fails is a write that failed.
    const bool closed = std::fclose(file) == 0;

    if (!written || !closed) {
        show_outcome(380, WRITE_FAILED_TEXT, true);
    } else {
        show_outcome(400, DONE_TEXT, false);
    }
    leave_dialog();
}

void load_samples() {
    prompt_file_name();
    if (prompt_cancelled()) {
        leave_dialog();
        return;
    }

    std::FILE* file = std::fopen(file_name, "rb");
    if (!file) {
        show_outcome(380, OPEN_FAILED_TEXT, true);
        leave_dialog();
        return;
    }
    const size_t length = std::fread(load_buffer, 1, sizeof load_buffer, file);
    const bool read_failed = std::ferror(file) != 0;
    std::fclose(file);

    // A file that opens but cannot be read (a folder, a device error) is not a recording:
    // the buffer and playback_length stay as they were.
    if (read_failed) {
        show_outcome(380, OPEN_FAILED_TEXT, true);
        leave_dialog();
        return;
    }

    const size_t kept = length > SAMPLE_CAPACITY ? SAMPLE_CAPACITY : length;
    for (int i = 0; i < SAMPLE_CAPACITY; ++i) {
        app_state.samples[i] = static_cast<size_t>(i) < kept ? load_buffer[i] : 0;
    }

    if (length > SAMPLE_CAPACITY) {
        show_outcome(380, TOO_LONG_TEXT, true);
    } else {
        app_state.playback_length = static_cast<int16_t>(length);
        show_outcome(400, DONE_TEXT, false);
    }
    leave_dialog();
}
