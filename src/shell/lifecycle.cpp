#include "shell/lifecycle.h"

#include "acquisition/sampling.h"
#include "config/config_file.h"
#include "config/config_menu.h"
#include "display/chart.h"
#include "display/main_screen.h"
#include "display/surface.h"
#include "pc/pc.h"
#include "printing/chart_printout.h"
#include "printing/printer_channel.h"
#include "recording/sample_file.h"
#include "shell/app_state.h"
#include "shell/end_program.h"
#include "shell/keyboard.h"
#include "shell/mazovia_text.h"

#include <cstdio>

namespace {

// 1-ms waits before the reading of one pass, by speed: recorder, slow, fast.
constexpr int PACE_WAITS[] = {9000, 900, 0};

void print_refused() {
    if (app_state.display_mode == DISPLAY_CHART) {
        print_menu();
        return;
    }
    show_print_box("Drukowanie mozliwe jest tylko dla wykresu!");
    wait_for_key();
    show_main_bar();
}

struct key_action {
    int scan;
    void (*action)();
};

// The main bar's commands; F6, F7 and F9 do nothing, F10 ends the loop.
constexpr key_action MAIN_KEYS[] = {
    {SCAN_F1, config_menu},   {SCAN_F2, save_samples},    {SCAN_F3, load_samples},
    {SCAN_F4, toggle_record}, {SCAN_F5, toggle_playback}, {SCAN_F8, print_refused},
};

void dispatch(int scan) {
    for (const key_action& k : MAIN_KEYS)
        if (k.scan == scan) k.action();
}

// Waits up to n delays of 1 ms, testing for a key before each; a waiting key ends the
// wait and stays queued. The PC makes the tests and delays (or sleeps through them until
// a key comes, where it can).
void pace_wait(int n) { pc_wait_for_key(static_cast<unsigned>(n)); }

// The exit screen's emblem: 11 rows from column 10, row 10.
const char* const EMBLEM[] = {
    "▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄"_mz,
    "        ███  █   █  ███  ████  █     █████ █   █"_mz,
    "       █   █ █   █ █   █ █   █ █     █     ██  █"_mz,
    "       █   █ █   █ █████ ████  █     ████  █ █ █"_mz,
    "       █  █  █   █ █   █ █  █  █     █     █  ██"_mz,
    "        ██ █  ███  █   █ █   █ █████ █████ █   █"_mz,
    "",
    "              Uniwersalny przetwornik AC",
    "",
    "          pomiar  -  rejestracja  -  wydruk",
    "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀"_mz,
};

}  // namespace

graphics_report detect_graphics() {
    pc_adapter_kind adapter = PC_ADAPTER_NONE;
    pc_video_mode mode = PC_MODE_NONE;
    pc_detect_graphics(&adapter, &mode);
    return {adapter == PC_ADAPTER_VGA, mode == PC_MODE_640X480X16};
}

void start_graphics() {
    graphics_report report = detect_graphics();
    if (!report.vga) {
        pc_console_write("Program pracuje w trybie graficznym VGA.\n");
        pc_console_write("Błąd: Nie wykryto karty VGA!"_mz);
        pc_delay(800);
        end_program(1);
    }
    if (!report.mode_640x480x16) {
        pc_console_write("Błąd: Nie można uruchomić trybu 640x480/16c karty VGA!"_mz);
        pc_delay(800);
        end_program(1);
    }
    saved_glyph_source = pc_glyph_source();
    pc_set_glyph_source(&glyph_table[0][0]);
    if (const char* failure = open_graphics()) {
        char message[200];
        std::snprintf(message, sizeof message, "%s  %s\n", "Błąd karty grafiki"_mz, failure);
        pc_console_write(message);
        end_program(1);
    }
}

bool main_loop_pass() {
    if (pc_key_waiting()) {
        read_key();
        if (app_state.key_char == KEY_EXTENDED) dispatch(app_state.key_scan);
        if (app_state.key_char == KEY_EXTENDED && app_state.key_scan == SCAN_F10) return false;
    }
    if (app_state.speed < SPEED_RECORDER || app_state.speed > SPEED_FAST) return true;
    pace_wait(PACE_WAITS[app_state.speed]);
    sample_tick();
    show_value();
    return true;
}

void end_sequence() {
    close_graphics();
    for (int row = 0; row < 11; ++row) pc_console_write_at(10, 10 + row, EMBLEM[row]);
    pc_console_write_at(63, 15, "wersja 1.0");
    pc_console_write_at(60, 16, "stacja pomiarowa");
    pc_console_write_at(60, 17, "dla systemu Linux");
    for (int i = 0; i < 14; ++i) {
        pc_console_write("\n");
        pc_delay(10);
    }
    pc_console_write("Dziękujemy za pracę z programem QUARLEN.\n\n"_mz);
    pc_delay(1000);
    pc_console_write("Zapisac aktualna konfiguracje? (Tak/dowolny klawisz)");
    uint8_t answer = pc_console_read_key();
    pc_console_write("\n");
    if (answer == 't' || answer == 'T') write_config();
    pc_console_normal_cursor();
    end_program(0);
}

// A recording that a run killed during or after RECORD left in its journal comes back
// as a finished recording, as a load of that many readings would: the buffer (cleared by
// draw_main_screen) holds it and playback_length is its length.
void recover_recording() {
    const int recovered = pc_recovered_recording(app_state.samples, SAMPLE_CAPACITY);
    if (recovered > 0) app_state.playback_length = static_cast<int16_t>(recovered);
}

void run_program() {
    read_config();
    start_graphics();
    draw_main_screen();
    recover_recording();
    while (main_loop_pass()) {
    }
    end_sequence();
}
