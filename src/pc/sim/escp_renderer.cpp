// The ESC/P page renderer: a 9-pin printer's head walked over the byte stream.
#include "pc/sim/escp_renderer.h"

#include "pc/sim/escp_font.h"
#include "pc/text.h"

#include <algorithm>
#include <cstdio>

namespace pc::escp {
namespace {

constexpr uint8_t ESC = 27;
constexpr int DOT_RADIUS_PX = 1;          // a dot covers 3 x 3 pixels
constexpr int GLYPH_DOT_H = 12;           // 1/60 inch between character dots
constexpr int PIN_PITCH_V = 3;            // 1/72 inch between pins
constexpr int NLQ_SHIFT_H = 6;            // the second strike: 1/120 inch right ...
constexpr int NLQ_SHIFT_V = 1;            // ... and 1/216 inch down
constexpr int TAB_H = 8 * CHARACTER_H;    // a tab stop every eight characters
constexpr int RIGHT_LIMIT_H = 80 * CHARACTER_H;  // 8 inches of line

// Mazovia's Polish letters print as their base letters; the printer's own national
// character set is not modelled.
char base_letter(uint8_t code) {
    switch (mazovia_to_unicode(code)) {
        case U'ą': return 'a';
        case U'Ą': return 'A';
        case U'ć': return 'c';
        case U'Ć': return 'C';
        case U'ę': return 'e';
        case U'Ę': return 'E';
        case U'ł': return 'l';
        case U'Ł': return 'L';
        case U'ń': return 'n';
        case U'Ń': return 'N';
        case U'ó': return 'o';
        case U'Ó': return 'O';
        case U'ś': return 's';
        case U'Ś': return 'S';
        case U'ź': case U'ż': return 'z';
        case U'Ź': case U'Ż': return 'Z';
        default: return ' ';
    }
}

// Horizontal size of one bit-image column in 1/720 inch, by ESC "*" density.
int column_width(int mode) {
    switch (mode) {
        case 0: return 12;  // 60 dpi
        case 1: case 2: return 6;  // 120 dpi
        case 3: return 3;   // 240 dpi
        case 4: return 9;   // 80 dpi
        case 5: return 10;  // 72 dpi
        case 6: return 8;   // 90 dpi
        default: return 0;  // not a 9-pin mode
    }
}

// Escape commands that take a fixed number of parameter bytes and change nothing the
// renderer draws (type styles, pitches, character sets, speeds).
int ignored_parameters(uint8_t code) {
    switch (code) {
        case 'E': case 'F': case 'G': case 'H': case '4': case '5': case 'M': case 'P':
        case 'g': case '8': case '9': case '<': case 'T': case 'O': case '7': case '6':
            return 0;
        case '-': case 'W': case 'S': case 'U': case 'p': case 'k': case 't': case 'R':
        case '!': case 'w': case 'q': case 's': case 'a': case 'r': case 'm': case 'I':
        case 'N': case 'Q': case '/':
            return 1;
        default:
            return -1;
    }
}

class head {
public:
    head(const uint8_t* bytes, size_t size, result& out) : b_(bytes), n_(size), out_(out) {}

    void run() {
        size_t i = 0;
        while (i < n_ && !stopped_) {
            uint8_t c = b_[i];
            if (c == ESC) {
                i = escape(i);
            } else if (c < 32 || c == 127) {
                control(c);
                ++i;
            } else {
                character(c < 128 ? char(c) : base_letter(c));
                ++i;
            }
        }
        out_.pages.resize(size_t(last_page_ + 1));
    }

private:
    const uint8_t* b_;
    size_t n_;
    result& out_;
    long long v_ = TOP_OF_FORM_V;  // on the continuous form
    int h_ = 0;                    // from the paper's column 0
    int left_h_ = 0;
    int spacing_v_ = LINE_SPACING_V;
    int form_v_ = FORM_LENGTH_V;
    bool nlq_ = false;
    int last_page_ = 0;
    bool stopped_ = false;

    int page_of(long long v) const { return int(v / form_v_); }

    // Something is printed at the current line: its page belongs to the output.
    bool use_page() {
        int p = page_of(v_);
        if (p >= MAX_PAGES) {
            out_.issues.too_long = true;
            stopped_ = true;
            return false;
        }
        last_page_ = std::max(last_page_, p);
        return true;
    }

    void dot(int h, long long v) {
        int p = page_of(v);
        if (p >= MAX_PAGES) return;
        last_page_ = std::max(last_page_, p);
        if (out_.pages.size() <= size_t(p)) out_.pages.resize(size_t(p + 1));
        std::vector<uint8_t>& ink = out_.pages[size_t(p)].ink;
        if (ink.empty()) ink.assign(size_t(PAGE_WIDTH) * PAGE_HEIGHT, 0);
        int cx = page_x(h), cy = page_y(int(v % form_v_));
        for (int y = cy - DOT_RADIUS_PX; y <= cy + DOT_RADIUS_PX; ++y) {
            if (y < 0 || y >= PAGE_HEIGHT) continue;
            for (int x = cx - DOT_RADIUS_PX; x <= cx + DOT_RADIUS_PX; ++x)
                if (x >= 0 && x < PAGE_WIDTH) ink[size_t(y) * PAGE_WIDTH + x] = 1;
        }
    }

    void carriage_return() { h_ = left_h_; }
    void feed(long long units) {
        v_ += units;
        if (v_ < 0) v_ = 0;
    }
    void line_feed() {
        feed(spacing_v_);
        carriage_return();
    }
    void form_feed() {
        v_ = (long long)(page_of(v_) + 1) * form_v_ + TOP_OF_FORM_V;
        carriage_return();
    }

    void control(uint8_t c) {
        switch (c) {
            case 13: carriage_return(); break;
            case 10: case 11: line_feed(); break;
            case 12: form_feed(); break;
            case 8: h_ = std::max(left_h_, h_ - CHARACTER_H); break;
            case 9: h_ = left_h_ + ((h_ - left_h_) / TAB_H + 1) * TAB_H; break;
            default: break;  // a printer ignores the other control codes
        }
    }

    void character(char c) {
        if (h_ + CHARACTER_H > RIGHT_LIMIT_H) line_feed();
        if (!use_page()) return;
        const glyph& g = font[c - 32];
        for (int r = 0; r < 9; ++r) {
            const char* row = g.rows[r];
            if (!row) continue;
            for (int i = 0; i < 5; ++i) {
                if (row[i] != '#') continue;
                dot(h_ + GLYPH_DOT_H * i, v_ + PIN_PITCH_V * r);
                if (nlq_) dot(h_ + GLYPH_DOT_H * i + NLQ_SHIFT_H, v_ + PIN_PITCH_V * r + NLQ_SHIFT_V);
            }
        }
        h_ += CHARACTER_H;
    }

    void unknown(size_t at, uint8_t code) {
        if (out_.issues.unknown++ == 0) {
            out_.issues.first_unknown_at = at;
            out_.issues.first_unknown_code = code;
        }
    }

    // The stream ends inside the sequence that starts at 'at': nothing after it exists.
    size_t truncated(size_t at) {
        out_.issues.truncated = true;
        out_.issues.truncated_at = at;
        out_.issues.truncated_code = at + 1 < n_ ? b_[at + 1] : -1;
        stopped_ = true;
        return n_;
    }

    // Columns of an 8-pin bit image, each 'width' units wide; as many as the stream holds.
    size_t bit_image(size_t at, size_t data, int columns, int width, int bytes_per_column) {
        size_t wanted = size_t(columns) * bytes_per_column;
        size_t have = std::min(wanted, n_ - data);
        if (columns > 0 && !use_page()) return n_;
        if (width > 0) {
            for (size_t k = 0; k + bytes_per_column <= have; k += bytes_per_column) {
                uint8_t pins = b_[data + k];
                if (h_ < RIGHT_LIMIT_H)
                    for (int pin = 0; pin < 8; ++pin)
                        if (pins & (0x80 >> pin)) dot(h_, v_ + PIN_PITCH_V * pin);
                h_ += width;
            }
        }
        if (have < wanted) return truncated(at);
        return data + wanted;
    }

    // Skips a list of parameter bytes ended by NUL (tab stops).
    size_t until_nul(size_t at, size_t from) {
        for (size_t k = from; k < n_; ++k)
            if (b_[k] == 0) return k + 1;
        return truncated(at);
    }

    size_t escape(size_t at) {
        if (at + 1 >= n_) return truncated(at);
        uint8_t code = b_[at + 1];
        size_t p = at + 2;  // first parameter
        auto have = [&](size_t count) { return p + count <= n_; };
        auto word = [&](size_t k) { return int(b_[p + k]) | int(b_[p + k + 1]) << 8; };
        switch (code) {
            case '@':
                nlq_ = false;
                spacing_v_ = LINE_SPACING_V;
                left_h_ = 0;
                form_v_ = FORM_LENGTH_V;
                carriage_return();
                return p;
            case 'x':
                if (!have(1)) return truncated(at);
                nlq_ = (b_[p] & 1) != 0;  // 1 or '1' selects NLQ, 0 or '0' draft
                return p + 1;
            case 'J':
                if (!have(1)) return truncated(at);
                feed(b_[p]);
                return p + 1;
            case 'j':
                if (!have(1)) return truncated(at);
                feed(-int(b_[p]));
                return p + 1;
            case '3':
                if (!have(1)) return truncated(at);
                spacing_v_ = b_[p];
                return p + 1;
            case 'A':
                if (!have(1)) return truncated(at);
                spacing_v_ = PIN_PITCH_V * b_[p];
                return p + 1;
            case '2': spacing_v_ = 36; return p;
            case '0': spacing_v_ = 27; return p;
            case '1': spacing_v_ = 21; return p;
            case 'K': case 'L': case 'Y': case 'Z': {
                if (!have(2)) return truncated(at);
                int width = code == 'K' ? 12 : code == 'Z' ? 3 : 6;
                return bit_image(at, p + 2, word(0), width, 1);
            }
            case '*': {
                if (!have(3)) return truncated(at);
                int mode = b_[p];
                int width = column_width(mode);
                if (width == 0) unknown(at, code);
                return bit_image(at, p + 3, word(1), width, mode >= 32 ? 3 : 1);
            }
            case '$':
                if (!have(2)) return truncated(at);
                h_ = left_h_ + 12 * word(0);
                return p + 2;
            case '\\':
                if (!have(2)) return truncated(at);
                h_ = std::max(0, h_ + 6 * int(int16_t(word(0))));
                return p + 2;
            case 'l':
                if (!have(1)) return truncated(at);
                left_h_ = std::min(int(b_[p]) * CHARACTER_H, RIGHT_LIMIT_H - CHARACTER_H);
                return p + 1;
            case 'C':
                if (!have(1)) return truncated(at);
                if (b_[p] != 0) {
                    form_v_ = int(b_[p]) * spacing_v_;
                    if (form_v_ <= 0) form_v_ = FORM_LENGTH_V;
                    return p + 1;
                }
                if (!have(2)) return truncated(at);
                form_v_ = b_[p + 1] ? int(b_[p + 1]) * V_UNITS_PER_INCH : FORM_LENGTH_V;
                return p + 2;
            case 'D': case 'B':
                return until_nul(at, p);
            case 'b':
                if (!have(1)) return truncated(at);
                return until_nul(at, p + 1);
            default: {
                int skip = ignored_parameters(code);
                if (skip < 0) {
                    unknown(at, code);
                    return p;
                }
                if (!have(size_t(skip))) return truncated(at);
                return p + size_t(skip);
            }
        }
    }
};

std::string code_text(uint8_t code) {
    char buf[32];
    if (code > 32 && code < 127)
        std::snprintf(buf, sizeof buf, "ESC \"%c\"", code);
    else
        std::snprintf(buf, sizeof buf, "ESC 0x%02X", code);
    return buf;
}

}  // namespace

size_t escape_length(const uint8_t* b, size_t n) {
    if (n < 2) return 0;
    auto fixed = [&](size_t length) { return length; };
    auto image = [&](size_t header, int bytes_per_column) -> size_t {
        if (n < header) return 0;
        size_t columns = size_t(b[header - 2]) | size_t(b[header - 1]) << 8;
        return header + columns * size_t(bytes_per_column);
    };
    auto until_nul = [&](size_t from) -> size_t {
        for (size_t k = from; k < n; ++k)
            if (b[k] == 0) return k + 1;
        return 0;
    };
    switch (b[1]) {
        case '@': case '2': case '0': case '1': return fixed(2);
        case 'x': case 'J': case 'j': case '3': case 'A': case 'l': return fixed(3);
        case '$': case '\\': return fixed(4);
        case 'K': case 'L': case 'Y': case 'Z': return image(4, 1);
        case '*':
            if (n < 3) return 0;
            return image(5, b[2] >= 32 ? 3 : 1);
        case 'C':
            if (n < 3) return 0;
            return b[2] != 0 ? 3 : 4;
        case 'D': case 'B': return until_nul(2);
        case 'b': return until_nul(3);
        default: {
            int skip = ignored_parameters(b[1]);
            return 2 + size_t(skip < 0 ? 0 : skip);
        }
    }
}

bool selects_nlq(const uint8_t* b, size_t n) {
    bool nlq = false;
    for (size_t i = 0; i < n;) {
        if (b[i] != ESC) {
            ++i;
            continue;
        }
        size_t length = escape_length(b + i, n - i);
        if (length == 0) break;  // the stream ends inside the sequence
        if (b[i + 1] == 'x' && length == 3) nlq = (b[i + 2] & 1) != 0;
        i += length;
    }
    return nlq;
}

result render(const uint8_t* bytes, size_t size) {
    result out;
    head(bytes, size, out).run();
    return out;
}

std::string describe(const problems& issues) {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (issues.unknown > 0) {
        add(std::to_string(issues.unknown) + " unknown escape sequence" +
            (issues.unknown == 1 ? "" : "s") + " skipped (the first: " +
            code_text(issues.first_unknown_code) + " at byte " +
            std::to_string(issues.first_unknown_at) + ")");
    }
    if (issues.truncated) {
        std::string what =
            issues.truncated_code >= 0 ? code_text(uint8_t(issues.truncated_code)) : std::string("ESC");
        add("the stream ends inside " + what + " at byte " + std::to_string(issues.truncated_at) +
            "; drawn up to there");
    }
    if (issues.too_long) add("more than " + std::to_string(MAX_PAGES) + " pages; the rest is not drawn");
    return text;
}

}  // namespace pc::escp
