// The status bar's values, the dial's and the chart's scale labels, the unit labels and
// the forced readout redraw.
#include "display/status_panel.h"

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
        std::strncpy(out, sci, OUT_SIZE - 1);
        out[OUT_SIZE - 1] = 0;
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
    int fixed_length = negative + (exponent >= 0 ? (exponent + 1 > count ? exponent + 1 : count + 1)
                                                 : 1 + -exponent + count);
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

void status_panel_update() {}
