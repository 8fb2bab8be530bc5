#include "config/config_file.h"

#include "pc/pc.h"
#include "shell/app_state.h"
#include "shell/lifecycle.h"
#include "shell/sound.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* CONFIG_NAME = "QUARLEN.CFG";
constexpr int TEXT_SLOTS = 60;     // the 60th character refuses the file
constexpr int WRITTEN_LENGTH = 33; // positions 0..32

constexpr int POS_PORT = 0;
constexpr int POS_DISPLAY = 2;
constexpr int POS_CHART = 4;
constexpr int POS_SPEED = 6;
constexpr int POS_MULTIPLIER = 8;
constexpr int POS_FIRST_UNIT = 12;
constexpr int POS_UNIT_INDEX = 32;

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

[[noreturn]] void refuse(const char* message, const char* line_feeds) {
    pc_console_write(message);
    pc_console_write(line_feeds);
    end_program(1);
}

[[noreturn]] void refuse_value(const char* what) {
    pc_console_write("Bledna wartosc w pliku konfiguracyjnym (");
    pc_console_write(what);
    refuse(")", "\n\n\n\n");
}

// Reads the file as DOS text: carriage returns dropped, 0x1A or 0xFF ends the text.
// Returns the number of characters, or -1 when the 60th character arrived.
int read_dos_text(std::FILE* f, unsigned char* text) {
    int count = 0;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == END_MARK || c == DOS_EOF) break;
        if (c == DOS_CR) continue;
        text[count++] = static_cast<unsigned char>(c);
        if (count == TEXT_SLOTS) return -1;
    }
    return count;
}

// A character taken as a signed 8-bit number, as the multiplier formula counts it.
int signed_char(unsigned char c) { return static_cast<int8_t>(c); }

}  // namespace

void read_config() {
    print_title();
    std::FILE* f = std::fopen(CONFIG_NAME, "rb");
    if (!f) refuse("Brak pliku konfiguracyjnego", "\n\n");
    unsigned char text[TEXT_SLOTS] = {};  // positions past the end read as 0
    int length = read_dos_text(f, text);
    std::fclose(f);
    if (length < 0) refuse("Uszkodzony plik konfiguracyjny (len)!", "\n\n");

    unsigned char port = text[POS_PORT];
    if (port != '1' && port != '2') refuse_value("LPTx");
    app_state.port_base = port == '1' ? LPT1_BASE : LPT2_BASE;

    unsigned char display = text[POS_DISPLAY];
    if (display < '0' || display > '2') refuse_value("wyswietlacz");
    app_state.display_mode = DISPLAY_OF_DIGIT[display - '0'];

    unsigned char chart = text[POS_CHART];
    if (chart != '1' && chart != '2') refuse_value("PKT/LIN");
    app_state.chart_kind = chart - '0';

    unsigned char speed = text[POS_SPEED];
    if (speed < '0' || speed > '2') refuse_value("szybkosc");
    app_state.speed = speed - '0';

    const unsigned char* m = text + POS_MULTIPLIER;
    double multiplier = 10 * (signed_char(m[0]) - 48) + (signed_char(m[1]) - 48) +
                        0.1 * (signed_char(m[2]) - 48);
    if (multiplier < 0.1 || multiplier > 39.9) refuse_value("mnoznik");
    app_state.multiplier = multiplier;

    // A text that ends before the selected label cannot fill the labels: refused as damaged.
    if (length < WRITTEN_LENGTH) refuse("Uszkodzony plik konfiguracyjny (len)!", "\n\n");

    for (int i = 0; i < UNIT_COUNT; ++i) {
        for (int k = 0; k < UNIT_LENGTH; ++k)
            app_state.units[i][k] = static_cast<char>(text[POS_FIRST_UNIT + 4 * i + k]);
        app_state.units[i][UNIT_LENGTH] = 0;
    }

    // A selected label outside "0".."4" falls back to the first label.
    int index = text[POS_UNIT_INDEX] - '0';
    app_state.unit_index = index >= 0 && index < UNIT_COUNT ? index : 0;
}

void write_config() {
    print_title();
    int fd = ::open(CONFIG_NAME, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        pc_console_write("Blad zapisu pliku konfiguracyjnego!!!!!\n\n");
        error_beep();
        end_program(1);
    }

    char text[WRITTEN_LENGTH];
    for (char& c : text) c = '\n';
    text[POS_PORT] = app_state.port_base == LPT2_BASE ? '2' : '1';
    text[POS_DISPLAY] = DIGIT_OF_DISPLAY[app_state.display_mode];
    text[POS_CHART] = static_cast<char>('0' + app_state.chart_kind);
    text[POS_SPEED] = static_cast<char>('0' + app_state.speed);
    long tenths = std::lround(app_state.multiplier * 10);
    text[POS_MULTIPLIER] = static_cast<char>('0' + tenths / 100 % 10);
    text[POS_MULTIPLIER + 1] = static_cast<char>('0' + tenths / 10 % 10);
    text[POS_MULTIPLIER + 2] = static_cast<char>('0' + tenths % 10);
    for (int i = 0; i < UNIT_COUNT; ++i)
        for (int k = 0; k < UNIT_LENGTH; ++k) text[POS_FIRST_UNIT + 4 * i + k] = app_state.units[i][k];
    text[POS_UNIT_INDEX] = static_cast<char>('0' + app_state.unit_index);

    for (char c : text) {
        const char crlf[] = {'\r', '\n'};
        bool ok = c == '\n' ? ::write(fd, crlf, 2) == 2 : ::write(fd, &c, 1) == 1;
        if (!ok) {
            pc_console_write("\nBlad zapisu do pliku QUARLEN.CFG.\n\n");
            error_beep();
        }
    }
    ::close(fd);
}
