#include "config/config_file.h"

#include "pc/pc.h"
#include "shell/app_state.h"
#include "shell/end_program.h"
#include "shell/sound.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr unsigned char DOS_CR = 0x0D;
constexpr unsigned char DOS_EOF = 0x1A;
constexpr unsigned char END_MARK = 0xFF;

// The file's display digit against display_mode: "1" is the gauge, "2" the chart.
constexpr int16_t DISPLAY_OF_DIGIT[] = {DISPLAY_READOUT, DISPLAY_GAUGE, DISPLAY_CHART};
constexpr char DIGIT_OF_DISPLAY[] = {'0', '2', '1'};

void print_title() {
    pc_console_clear();
    pc_console_write("\n Karta ADC do PC QUARLEN\n\n\n\n");
}

// A character taken as a signed 8-bit number, as the multiplier formula counts it.
int signed_char(unsigned char c) { return static_cast<int8_t>(c); }

// Writes one character of the text, a line feed as carriage return and line feed.
bool write_character(int file, char c) {
    const char crlf[] = {'\r', '\n'};
    return c == '\n' ? pc_file_write(file, crlf, 2) : pc_file_write(file, &c, 1);
}

void report_unwritten_character() {
    pc_console_write("\nBlad zapisu do pliku QUARLEN.CFG.\n\n");
    error_beep();
}

[[noreturn]] void refuse_creation() {
    pc_console_write("Blad zapisu pliku konfiguracyjnego!!!!!\n\n");
    error_beep();
    end_program(1);
}

// Takes one byte of the file into the text; false once the text has ended (an end mark,
// or the 60th character, which leaves the length at -1).
bool take_dos_byte(config_text* text, int c) {
    if (c == END_MARK || c == DOS_EOF) return false;
    if (c == DOS_CR) return true;
    text->chars[text->length++] = static_cast<unsigned char>(c);
    if (text->length < CONFIG_TEXT_SLOTS) return true;
    text->length = -1;
    return false;
}

}  // namespace

void read_config_text(std::FILE* f, config_text* text) {
    *text = config_text{};
    for (int c; (c = std::fgetc(f)) != EOF;)
        if (!take_dos_byte(text, c)) return;
}

void read_config_text(const unsigned char* bytes, size_t size, config_text* text) {
    *text = config_text{};
    for (size_t i = 0; i < size; ++i)
        if (!take_dos_byte(text, bytes[i])) return;
}

config_fault parse_config_text(const config_text& t, config_settings* settings) {
    *settings = config_settings{};
    if (t.length < 0) return CONFIG_TOO_LONG;
    const unsigned char* text = t.chars;

    unsigned char port = text[POS_PORT];
    if (port != '1' && port != '2') return CONFIG_BAD_PORT;
    settings->port_base = port == '1' ? LPT1_BASE : LPT2_BASE;

    unsigned char display = text[POS_DISPLAY];
    if (display < '0' || display > '2') return CONFIG_BAD_DISPLAY;
    settings->display_mode = DISPLAY_OF_DIGIT[display - '0'];

    unsigned char chart = text[POS_CHART];
    if (chart != '1' && chart != '2') return CONFIG_BAD_CHART;
    settings->chart_kind = chart - '0';

    unsigned char speed = text[POS_SPEED];
    if (speed < '0' || speed > '2') return CONFIG_BAD_SPEED;
    settings->speed = speed - '0';

    const unsigned char* m = text + POS_MULTIPLIER;
    double multiplier = 10 * (signed_char(m[0]) - 48) + (signed_char(m[1]) - 48) + 0.1 * (signed_char(m[2]) - 48);
    if (multiplier < MULTIPLIER_MIN || multiplier > MULTIPLIER_MAX) return CONFIG_BAD_MULTIPLIER;
    settings->multiplier = multiplier;

    // A text that ends before the selected label cannot fill the labels: refused as damaged.
    if (t.length < CONFIG_TEXT_LENGTH) return CONFIG_TOO_SHORT;

    for (int i = 0; i < UNIT_COUNT; ++i) {
        for (int k = 0; k < UNIT_LENGTH; ++k)
            settings->units[i][k] = static_cast<char>(text[POS_FIRST_UNIT + UNIT_STRIDE * i + k]);
        settings->units[i][UNIT_LENGTH] = 0;
    }

    // A selected label outside "0".."4" falls back to the first label.
    int index = text[POS_UNIT_INDEX] - '0';
    settings->unit_index = index >= 0 && index < UNIT_COUNT ? index : 0;
    return CONFIG_TAKEN;
}

config_fault parse_config(std::FILE* f, config_settings* settings) {
    config_text text;
    read_config_text(f, &text);
    return parse_config_text(text, settings);
}

void apply_config(const config_settings& s) {
    app_state.port_base = s.port_base;
    app_state.display_mode = s.display_mode;
    app_state.chart_kind = s.chart_kind;
    app_state.speed = s.speed;
    app_state.multiplier = s.multiplier;
    for (int i = 0; i < UNIT_COUNT; ++i)
        for (int k = 0; k <= UNIT_LENGTH; ++k) app_state.units[i][k] = s.units[i][k];
    app_state.unit_index = s.unit_index;
}

const char* config_fault_message(config_fault fault) {
    switch (fault) {
        case CONFIG_TAKEN: return "";
        case CONFIG_TOO_LONG:
        case CONFIG_TOO_SHORT: return "Uszkodzony plik konfiguracyjny (len)!\n\n";
        case CONFIG_BAD_PORT: return "Bledna wartosc w pliku konfiguracyjnym (LPTx)\n\n\n\n";
        case CONFIG_BAD_DISPLAY: return "Bledna wartosc w pliku konfiguracyjnym (wyswietlacz)\n\n\n\n";
        case CONFIG_BAD_CHART: return "Bledna wartosc w pliku konfiguracyjnym (PKT/LIN)\n\n\n\n";
        case CONFIG_BAD_SPEED: return "Bledna wartosc w pliku konfiguracyjnym (szybkosc)\n\n\n\n";
        case CONFIG_BAD_MULTIPLIER: return "Bledna wartosc w pliku konfiguracyjnym (mnoznik)\n\n\n\n";
    }
    return "";
}

void read_config() {
    print_title();
    std::FILE* f = pc_file_open_read(CONFIG_FILE_NAME);  // a failure is told on stderr
    if (!f) {
        pc_console_write("Brak pliku konfiguracyjnego\n\n");
        char hint[512];
        std::snprintf(hint, sizeof hint,
                      "a sample configuration is %s: copy it here as %s, or start the station "
                      "with quarlen-station, which does that",
                      pc_sample_config_path(), CONFIG_FILE_NAME);
        pc_note(hint);
        end_program(1);
    }
    config_settings settings;
    config_fault fault = parse_config(f, &settings);
    std::fclose(f);
    if (fault != CONFIG_TAKEN) {
        pc_console_write(config_fault_message(fault));
        end_program(1);
    }
    apply_config(settings);
}

void compose_config(char* text) {
    for (int i = 0; i < CONFIG_TEXT_LENGTH; ++i) text[i] = '\n';
    text[POS_PORT] = app_state.port_base == LPT2_BASE ? '2' : '1';
    text[POS_DISPLAY] = DIGIT_OF_DISPLAY[app_state.display_mode];
    text[POS_CHART] = static_cast<char>('0' + app_state.chart_kind);
    text[POS_SPEED] = static_cast<char>('0' + app_state.speed);
    long tenths = std::lround(app_state.multiplier * 10);
    text[POS_MULTIPLIER] = static_cast<char>('0' + tenths / 100 % 10);
    text[POS_MULTIPLIER + 1] = static_cast<char>('0' + tenths / 10 % 10);
    text[POS_MULTIPLIER + 2] = static_cast<char>('0' + tenths % 10);
    for (int i = 0; i < UNIT_COUNT; ++i)
        for (int k = 0; k < UNIT_LENGTH; ++k) text[POS_FIRST_UNIT + UNIT_STRIDE * i + k] = app_state.units[i][k];
    text[POS_UNIT_INDEX] = static_cast<char>('0' + app_state.unit_index);
}

// The new text replaces QUARLEN.CFG only once every character is written and on the disk
// (pc_file_create): a full disk, a write error or a signal part way leaves the previous
// file whole. Each character that cannot be written is reported on its own, and the
// previous file is then kept. A device or a FIFO of that name is written in place.
void write_config() {
    print_title();
    char text[CONFIG_TEXT_LENGTH];
    compose_config(text);

    const int file = pc_file_create(CONFIG_FILE_NAME);
    if (file < 0) refuse_creation();
    bool whole = true;
    for (char c : text) {
        if (!write_character(file, c)) {
            report_unwritten_character();
            whole = false;
        }
    }
    if (!whole) {
        pc_file_abandon(file);
        return;
    }
    // A disk that takes the bytes into its cache but cannot keep them fails here.
    if (!pc_file_commit(file)) report_unwritten_character();
}
