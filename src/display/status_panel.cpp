// The status bar's values, the dial's and the chart's scale labels, the unit labels and
// the forced readout redraw.
#include "display/status_panel.h"

#include "display/readout.h"
#include "display/screen_places.h"
#include "display/surface.h"
#include "pc/pc.h"
#include "shell/app_state.h"

#include <charconv>
#include <cstring>
#include <system_error>

// Rounds to the significant digits with to_chars, which never looks at the locale, then
// lays the digits out in fixed notation and drops trailing zeros and a trailing point.
void format_significant(double value, int digits, char* out) {
    constexpr int OUT_SIZE = 16;
    if (digits < 1) digits = 1;
    if (digits > 9) digits = 9;

    char sci[32];
    auto sci_end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, digits - 1);
    *sci_end.ptr = 0;
    // Anything but d[.ddd]e±xx (infinity, not a number) is written as it stands.
    char* e = std::strchr(sci, 'e');
    if (!e) {
        int n = 0;
        for (; n < OUT_SIZE - 1 && sci[n]; ++n) out[n] = sci[n];
        out[n] = 0;
        return;
    }
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+'), sci_end.ptr, exponent);

    const char* p = sci;
    bool negative = *p == '-';
    if (negative) ++p;
    char mantissa[12];
    int count = 0;
    for (; p < e; ++p)
        if (*p >= '0' && *p <= '9') mantissa[count++] = *p;

    // Longest fixed form: sign, "0.", the zeros after the point, the digits.
    int fixed_length =
        negative + (exponent >= 0 ? (exponent + 1 > count ? exponent + 1 : count + 1) : 1 + -exponent + count);
    if (fixed_length > OUT_SIZE - 1) {
        // Too large or too small for the field: general form, exponent and all.
        auto r = std::to_chars(out, out + OUT_SIZE - 1, value, std::chars_format::general, digits);
        if (r.ec != std::errc{}) r.ptr = std::strcpy(out, "*") + 1;
        *r.ptr = 0;
        return;
    }

    char* o = out;
    if (negative) *o++ = '-';
    if (exponent < 0) {
        *o++ = '0';
        *o++ = '.';
        for (int i = 0; i < -exponent - 1; ++i) *o++ = '0';
        for (int i = 0; i < count; ++i) *o++ = mantissa[i];
    } else {
        for (int i = 0; i <= exponent; ++i) *o++ = i < count ? mantissa[i] : '0';
        if (exponent + 1 < count) {
            *o++ = '.';
            for (int i = exponent + 1; i < count; ++i) *o++ = mantissa[i];
        }
    }
    // Trailing zeros after a point, then the point itself.
    if (std::memchr(out, '.', o - out)) {
        while (o[-1] == '0') --o;
        if (o[-1] == '.') --o;
    }
    *o = 0;
}

namespace {

constexpr int MULTIPLIER_DIGITS = 3;
constexpr int SCALE_DIGITS = 4;

const char* port_text() {
    switch (app_state.port_base) {
        case LPT1_BASE: return "LPT1";
        case LPT2_BASE: return "LPT2";
        default: return "";
    }
}

const char* display_text() {
    switch (app_state.display_mode) {
        case DISPLAY_READOUT: return "   LCD";
        case DISPLAY_CHART: return " Wykres";
        case DISPLAY_GAUGE: return "Analogowy";
        default: return "";
    }
}

const char* speed_text() {
    switch (app_state.speed) {
        case SPEED_RECORDER: return "Rejestrator";
        case SPEED_SLOW: return "   Wolno";
        case SPEED_FAST: return "  Szybko";
        default: return "";
    }
}

// The selected unit label, as far as it fits within width pixels in the font in force: a
// label from the file may hold any bytes, and a text wider than its erase box would leave
// pixels that the next erase misses.
void unit_text(int width, char* out) {
    int index = app_state.unit_index;
    if (index < 0 || index >= UNIT_COUNT) index = 0;
    int n = 0;
    for (; n < UNIT_LENGTH && app_state.units[index][n]; ++n) out[n] = app_state.units[index][n];
    out[n] = 0;
    while (n > 0 && text_width(out) > width) out[--n] = 0;
}

void scaled_text(double counts, char* out) {
    format_significant(counts * app_state.multiplier / 51, SCALE_DIGITS, out);
}

}  // namespace

namespace {

// The PC passes the settings on to what keeps or publishes readings.
void tell_settings_shown() {
    pc_station_settings settings{};
    settings.port_base = uint16_t(app_state.port_base);
    settings.speed = app_state.speed;
    settings.multiplier = app_state.multiplier;
    std::memcpy(settings.unit, app_state.units[app_state.unit_index], sizeof settings.unit);
    settings.unit[UNIT_LENGTH] = 0;
    pc_settings_shown(&settings);
}

}  // namespace

void status_panel_update() {
    char text[16];

    set_fill(SOLID_FILL, LIGHTGRAY);
    set_color(WHITE);
    fill_bar(96, 453, 134, 471);
    draw_text(100, 462, port_text());
    fill_bar(266, 453, 344, 471);
    draw_text(270, 462, display_text());
    fill_bar(384, 453, 416, 471);
    format_significant(app_state.multiplier, MULTIPLIER_DIGITS, text);
    draw_text(386, 462, text);
    fill_bar(506, 453, 599, 471);
    draw_text(510, 462, speed_text());

    // The readout redraws only on a change; a previous reading one below makes it one.
    int16_t kept = app_state.prev_value;
    app_state.prev_value = static_cast<int16_t>(app_state.value - 1);
    lcd_refresh();
    app_state.prev_value = kept;

    set_color(RED);
    scaled_text(255, text);
    set_fill(SOLID_FILL, WHITE);
    fill_bar(188, 132, 215, 145);
    set_text(SMALL_FONT, 4);
    draw_text(188, 140, text);
    scaled_text(127.5, text);
    fill_bar(122, 105, 165, 118);
    draw_text(122, 113, text);
    fill_bar(190, 172, 207, 188);
    unit_text(207 - 190 + 1, text);
    draw_text(190, 180, text);

    set_fill(SOLID_FILL, MAGENTA);
    fill_bar(233, 60, 263, 340);
    fill_bar(205, 332, 222, 348);
    set_color(WHITE);
    // The scale values stand at the heights of the chart window's top edge and of its
    // horizontal grid lines.
    for (int i = 0; i <= 9; ++i) {
        scaled_text(255 - 25.5 * i, text);
        draw_text(235, CHART_WINDOW.top + GRID_ROW_PITCH * i, text);
    }
    unit_text(263 - 240 + 1, text);
    draw_text(240, 70, text);
    unit_text(222 - 205 + 1, text);
    draw_text(205, 340, text);

    set_text(DEFAULT_FONT, 1);
    tell_settings_shown();
}
