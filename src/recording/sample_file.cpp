// Saving the recording buffer to a file and loading one back (F2, F3).
//
// A recording file is raw bytes, one per sample, in buffer order, with no header. Both
// dialogs ask for the name in the command-bar box, report the outcome there in red, wait
// for a key and hand the box back to the main bar. A file is opened and closed within
// one call; every path out of a dialog closes what it opened.
//
// A save replaces the file whole or not at all (pc_file_create), so a save that fails
// leaves an earlier file of that name as it was, and it never writes over the station's
// QUARLEN.CFG. A load that is refused leaves the recording as it was.
#include "recording/sample_file.h"

#include "config/config_file.h"
#include "display/surface.h"
#include "shell/app_state.h"
#include "shell/keyboard.h"
#include "shell/mazovia_text.h"
#include "shell/sound.h"
#include "pc/pc.h"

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

// A save puts its bytes here before they go out; a load reads the whole file here first,
// so a read error or an overlong file leaves the recording as it was.
unsigned char file_bytes[SAMPLE_CAPACITY];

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
            fill_bar(FIELD_LEFT + CHAR_PITCH * count, FIELD_TOP, FIELD_LEFT + CELL_WIDTH + CHAR_PITCH * count,
                     FIELD_BOTTOM);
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

namespace {

// The entries a save writes: the recording as it stands in IDLE, what was recorded or
// played so far in RECORD and PLAYBACK.
int entries_to_save() {
    const int count = app_state.recording || app_state.playing ? app_state.sample_index : app_state.playback_length;
    return count < 0 ? 0 : count > SAMPLE_CAPACITY ? SAMPLE_CAPACITY : count;
}

}  // namespace

void save_samples() {
    prompt_file_name();
    if (prompt_cancelled()) {
        leave_dialog();
        return;
    }

    if (pc_file_is(file_name, CONFIG_FILE_NAME)) {
        char line[96];
        std::snprintf(line, sizeof line, "%s: the station's settings file; a recording is not saved over it",
                      file_name);
        pc_note(line);
        show_outcome(400, CREATE_FAILED_TEXT, true);
        leave_dialog();
        return;
    }
    const int file = pc_file_create(file_name);  // a failure is told on stderr
    if (file < 0) {
        show_outcome(400, CREATE_FAILED_TEXT, true);
        leave_dialog();
        return;
    }

    const int count = entries_to_save();
    for (int i = 0; i < count; ++i) file_bytes[i] = static_cast<unsigned char>(app_state.samples[i] & 0xFF);
    bool written = pc_file_write(file, file_bytes, count);
    if (written) {
        written = pc_file_commit(file);
    } else {
        pc_file_abandon(file);
    }

    if (!written) {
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

    // A file that cannot be opened or read (a folder, a FIFO nobody writes, a device
    // error) is not a recording: the buffer and playback_length stay as they were.
    bool longer = false;
    const long length = pc_file_read_all(file_name, file_bytes, SAMPLE_CAPACITY, &longer);
    if (length < 0) {
        show_outcome(380, OPEN_FAILED_TEXT, true);
        leave_dialog();
        return;
    }
    if (longer) {
        char line[96];
        std::snprintf(line, sizeof line, "%s: longer than %d bytes, not a recording", file_name, SAMPLE_CAPACITY);
        pc_note(line);
        show_outcome(380, TOO_LONG_TEXT, true);
        leave_dialog();
        return;
    }

    for (int i = 0; i < SAMPLE_CAPACITY; ++i) app_state.samples[i] = i < length ? file_bytes[i] : 0;
    app_state.playback_length = static_cast<int16_t>(length);
    show_outcome(400, DONE_TEXT, false);
    leave_dialog();
}
