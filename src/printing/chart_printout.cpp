// F8: the strip chart on an ESC/P dot-matrix printer, a text header and then the chart
// window read back from the screen as 8-dot bit-image bands, in draft or NLQ quality.
#include "printing/chart_printout.h"

#include "display/screen_places.h"
#include "display/surface.h"
#include "pc/pc.h"
#include "printing/printer_channel.h"
#include "shell/app_state.h"
#include "shell/keyboard.h"
#include "shell/mazovia_text.h"

#include <charconv>
#include <cstdio>

namespace {

constexpr int ESC = 27;
constexpr int CR = 13;
constexpr int LF = 10;
constexpr int FF = 12;

// The printed area: the chart window's columns, bands of 8 rows from its top.
constexpr int IMAGE_LEFT = CHART_WINDOW.left;
constexpr int IMAGE_RIGHT = CHART_WINDOW.right;
constexpr int IMAGE_COLUMNS = CHART_WINDOW.width();  // 331
constexpr int IMAGE_TOP = CHART_WINDOW.top;
constexpr int IMAGE_BOTTOM_LIMIT = CHART_WINDOW.bottom;  // band tops stay above this row
constexpr int BAND_ROWS = 8;
constexpr int BAND_ADVANCE = 26;  // ESC "J" in 1/216 inch
constexpr int RULE_LENGTH = 70;

const char* const month_names[13] = {"",       "Styczen",  "Luty",     "Marzec",      "Kwiecien", "Maj",     "Czerwiec",
                                     "Lipiec", "Sierpien", "Wrzesien", "Pazdziernik", "Listopad", "Grudzien"};

// A failed byte has put its reason on the screen: the operator acknowledges it and the
// printout ends.
void stop_printing() { wait_for_key(); }

// Each sends through printer_put and returns 0 as soon as a byte fails.
int send(int byte) { return printer_put(byte); }

int send_text(const char* text) {
    for (const char* c = text; *c; ++c)
        if (!send(static_cast<unsigned char>(*c))) return 0;
    return 1;
}

int send_rule() {
    for (int i = 0; i < RULE_LENGTH; ++i)
        if (!send('*')) return 0;
    return 1;
}

// "Mnoznik: %f" with a decimal point whatever the C locale says.
void format_multiplier(char* out, int size) {
    constexpr char prefix[] = "Mnoznik: ";
    int n = std::snprintf(out, size, "%s", prefix);
    std::to_chars_result r = std::to_chars(out + n, out + size - 1, app_state.multiplier, std::chars_format::fixed, 6);
    *(r.ec == std::errc() ? r.ptr : out + n) = '\0';
}

void format_date(char* out, int size) {
    pc_date date = pc_get_date();
    const char* month = date.month >= 1 && date.month <= 12 ? month_names[date.month] : "?";
    std::snprintf(out, size, "Data pomiaru: %i %s %i", date.day, month, date.year);
}

// One column of a band: bit 7 the band's top row, a bit set for a black pixel.
int column_byte(int x, int top) {
    int bits = 0;
    for (int row = 0; row < BAND_ROWS; ++row)
        if (get_pixel(x, top + row) == BLACK) bits |= 0x80 >> row;
    return bits;
}

int send_band(int top) {
    if (!send(ESC) || !send('L') || !send(IMAGE_COLUMNS & 0xFF) || !send(IMAGE_COLUMNS >> 8)) return 0;
    for (int x = IMAGE_LEFT; x <= IMAGE_RIGHT; ++x)
        if (!send(column_byte(x, top))) return 0;
    return send(CR);
}

// Everything from the first carriage return to the form feed; 0 when a byte failed.
int send_printout() {
    char line[64];
    if (!send(CR)) return 0;
    if (app_state.print_quality == PRINT_NLQ && (!send(ESC) || !send('x') || !send('1'))) return 0;
    if (!send_rule()) return 0;
    printer_newline();
    printer_newline();
    if (!send_text("((S))") || !send(3)) return 0;
    if (!send_text("     Przetwornik AC TERVO-5")) return 0;
    if (!send_text("((S))") || !send(0)) return 0;
    printer_newline();
    pc_delay(100);
    printer_newline();
    printer_newline();
    format_multiplier(line, sizeof line);
    if (!send_text(line)) return 0;
    printer_newline();
    format_date(line, sizeof line);
    if (!send_text(line)) return 0;
    printer_newline();
    printer_newline();
    if (!send_rule()) return 0;
    if (!send(LF) || !send(LF)) return 0;
    for (int top = IMAGE_TOP; top < IMAGE_BOTTOM_LIMIT; top += BAND_ROWS) {
        for (int pass = 0; pass < app_state.print_quality; ++pass)
            if (!send_band(top)) return 0;
        if (!send(ESC) || !send('J') || !send(BAND_ADVANCE)) return 0;
    }
    return send(FF);
}

}  // namespace

void print_menu() {
    show_command_bar(PRINT_BAR_KEYS, PRINT_BAR_NAMES);
    app_state.key_char = 0;
    app_state.key_scan = 0;
    while (app_state.key_char != KEY_ESC) {
        read_key();
        if (app_state.key_char != KEY_EXTENDED) continue;
        if (app_state.key_scan == SCAN_F1 || app_state.key_scan == SCAN_F2) {
            app_state.print_quality = app_state.key_scan == SCAN_F1 ? PRINT_DRAFT : PRINT_NLQ;
            print_chart();
            app_state.key_char = KEY_ESC;
        }
    }
    show_main_bar();
}

void print_chart() {
    show_print_box("           ...proszę czekać!"_mz);
    printer_init();
    if (!send_printout()) stop_printing();
}
