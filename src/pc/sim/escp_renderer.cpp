// The ESC/P page renderer: a 9-pin printer's head walked over the byte stream.
#include "pc/sim/escp_renderer.h"

#include "pc/sim/escp_font.h"
#include "pc/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pc::escp {
namespace {

constexpr uint8_t ESC = 27;
constexpr int DOT_RADIUS_PX = 1;  // a dot covers 3 x 3 pixels
constexpr int GLYPH_DOT_H = 12;  // 1/60 inch between character dots
constexpr int PIN_PITCH_V = 3;  // 1/72 inch between pins
constexpr int NLQ_SHIFT_H = 6;  // the second strike: 1/120 inch right ...
constexpr int NLQ_SHIFT_V = 1;  // ... and 1/216 inch down
constexpr int TAB_H = 8 * CHARACTER_H;  // a tab stop every eight characters
constexpr int RIGHT_LIMIT_H = 80 * CHARACTER_H;  // 8 inches of line

// Mazovia's Polish letters print as their base letters; the printer's own national
// character set is not modelled.
char base_letter(uint8_t code) {
    // clang-format off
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
    // clang-format on
}

// Horizontal size of one bit-image column in 1/720 inch, by ESC "*" density.
int column_width(int mode) {
    // clang-format off
    switch (mode) {
        case 0: return 12;  // 60 dpi
        case 1: case 2: return 6;  // 120 dpi
        case 3: return 3;   // 240 dpi
        case 4: return 9;   // 80 dpi
        case 5: return 10;  // 72 dpi
        case 6: return 8;   // 90 dpi
        default: return 0;  // not a 9-pin mode
    }
    // clang-format on
}

// Escape commands that take a fixed number of parameter bytes and change nothing the
// renderer draws (type styles, pitches, character sets, speeds).
int ignored_parameters(uint8_t code) {
    // clang-format off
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
    // clang-format on
}

// The stream as the head reads it: bytes by their offset from the start, read from the
// source as far as the head looks ahead, and dropped once it has moved past them.
class input {
public:
    input(const uint8_t* bytes, size_t size) : data_(bytes), end_(size), ended_(true) {}
    explicit input(const byte_source& source) : source_(&source) {}

    // Is there a byte at offset pos? Reads on as needed.
    bool has(size_t pos) {
        while (pos >= end_ && !ended_) more();
        return pos < end_;
    }
    // The byte at pos, which has(pos) said is there.
    uint8_t operator[](size_t pos) const { return data_[pos - base_]; }
    // Nothing before pos is looked at again.
    void release(size_t pos) { keep_ = std::max(keep_, pos); }

private:
    static constexpr size_t CHUNK = 64 * 1024;
    const byte_source* source_ = nullptr;
    std::vector<uint8_t> buffer_;
    const uint8_t* data_ = nullptr;
    size_t base_ = 0;  // the offset of data_[0]
    size_t end_ = 0;  // the offset after the last byte held
    size_t keep_ = 0;
    bool ended_ = false;

    void more() {
        if (keep_ > base_) {
            size_t drop = std::min(keep_, end_) - base_;
            buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(drop));
            base_ += drop;
        }
        size_t held = buffer_.size();
        buffer_.resize(held + CHUNK);
        size_t got = (*source_)(buffer_.data() + held, CHUNK);
        got = std::min(got, CHUNK);
        buffer_.resize(held + got);
        data_ = buffer_.data();
        end_ = base_ + buffer_.size();
        if (got == 0) ended_ = true;
    }
};

// The pixel rows a dot at v (1/216 inch from the sheet's top) covers: those whose centres
// lie within half a pin pitch of it, [first_row, last_row]. Row r's centre is at
// (r + 1/2) x 9/10 units, so the rows of two pins 3 units apart meet without a gap.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int first_row(int v) { return floor_div(20 * v - 39 + 17, 18); }
int last_row(int v) { return floor_div(20 * v + 21 + 17, 18) - 1; }

// The deepest a dot can reach below the line it belongs to: pin 9 of a character (8 pin
// pitches) and NLQ's second strike.
constexpr int DEEPEST_DOT_V = 8 * PIN_PITCH_V + NLQ_SHIFT_V;
// The rows of the next sheet that dots of a line near the foot of a sheet can reach.
constexpr int OVERHANG_ROWS = 32;
static_assert(OVERHANG_ROWS > (20 * DEEPEST_DOT_V + 21 + 17) / 18);

class head {
public:
    head(input& in, const page_sink& sink) : in_(in), sink_(sink) {}

    problems run() {
        size_t i = 0;
        while (!stopped_ && in_.has(i)) {
            in_.release(i);
            uint8_t c = in_[i];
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
        finish();
        return issues_;
    }

private:
    input& in_;
    const page_sink& sink_;
    problems issues_;
    // The head: its page (the one held), down that sheet in 1/216 inch, across from the
    // paper's column 0 in 1/720 inch, never beyond the end of the line.
    int page_ = 0;
    int v_ = TOP_OF_FORM_V;
    int h_ = 0;
    int left_h_ = 0;
    int spacing_v_ = LINE_SPACING_V;
    int form_v_ = FORM_LENGTH_V;
    bool nlq_ = false;
    bool stopped_ = false;
    // The held sheet, and the top rows of the next one, which the dots of a line at the
    // foot of this sheet reach.
    page sheet_;
    bool sheet_used_ = false;
    std::vector<uint8_t> overhang_;
    bool next_used_ = false;
    size_t handed_ = 0;  // pages given to the sink
    bool sink_failed_ = false;

    // Gives the pages before index that are not given yet (blank sheets), then sheet.
    void hand_over(size_t index, page& sheet) {
        page blank;
        while (handed_ < index && !sink_failed_) sink_failed_ = !sink_(handed_++, blank);
        if (!sink_failed_) sink_failed_ = !sink_(handed_++, sheet);
        stopped_ = stopped_ || sink_failed_;
    }

    // The head leaves the held sheet for page to: the held one is finished, and so is
    // the next when to lies beyond it.
    void move_to_page(int to) {
        if (to <= page_) return;
        if (sheet_used_) hand_over(size_t(page_), sheet_);
        sheet_.ink.clear();  // blank again; its memory serves the next sheet unless the sink took it
        sheet_used_ = false;
        if (next_used_) {
            page next;
            next.ink.assign(size_t(PAGE_WIDTH) * PAGE_HEIGHT, 0);
            std::copy(overhang_.begin(), overhang_.end(), next.ink.begin());
            std::fill(overhang_.begin(), overhang_.end(), 0);
            next_used_ = false;
            if (to == page_ + 1) {
                sheet_ = std::move(next);
                sheet_used_ = true;
            } else {
                hand_over(size_t(page_) + 1, next);
            }
        }
        page_ = std::min(to, MAX_PAGES);
    }

    void finish() {
        if (next_used_) move_to_page(page_ + 1);  // the overhang becomes the held sheet
        if (sheet_used_) hand_over(size_t(page_), sheet_);
        if (handed_ == 0 && !sink_failed_) {
            page blank;
            sink_(handed_++, blank);
        }
    }

    // Something is printed at the current line: its page belongs to the output.
    bool use_page() {
        if (page_ >= MAX_PAGES) {
            issues_.too_long = true;
            stopped_ = true;
            return false;
        }
        sheet_used_ = true;
        return true;
    }

    // A dot at h across and v down from the top of the held sheet; v may reach into the
    // next sheet.
    void dot(int h, int v) {
        uint8_t* ink;
        int rows;
        if (v < form_v_) {
            if (sheet_.ink.empty()) sheet_.ink.assign(size_t(PAGE_WIDTH) * PAGE_HEIGHT, 0);
            sheet_used_ = true;
            ink = sheet_.ink.data();
            rows = PAGE_HEIGHT;
        } else {
            v -= form_v_;
            if (v >= form_v_ || page_ + 1 >= MAX_PAGES) return;  // past the next sheet too
            if (overhang_.empty()) overhang_.assign(size_t(PAGE_WIDTH) * OVERHANG_ROWS, 0);
            next_used_ = true;
            ink = overhang_.data();
            rows = OVERHANG_ROWS;
        }
        int cx = page_x(h);
        int y0 = std::max(0, first_row(v)), y1 = std::min(rows - 1, last_row(v));
        int x0 = std::max(0, cx - DOT_RADIUS_PX), x1 = std::min(PAGE_WIDTH - 1, cx + DOT_RADIUS_PX);
        if (x0 > x1) return;
        for (int y = y0; y <= y1; ++y) std::memset(ink + size_t(y) * PAGE_WIDTH + size_t(x0), 1, size_t(x1 - x0 + 1));
    }

    void carriage_return() { h_ = left_h_; }
    // Moves h_ to h, or leaves it where it is when h lies beyond the end of the line, as
    // a printer ignores such a move.
    void move_across(long long h) {
        if (h <= RIGHT_LIMIT_H) h_ = int(std::max(0LL, h));
    }
    // Down the form (or back up, never above the top of the sheet the head is on).
    void feed(int units) {
        v_ = std::max(0, v_ + units);
        settle();
    }
    // The head past the foot of its sheet moves on to the sheets below.
    void settle() {
        if (v_ < form_v_) return;
        int pages = v_ / form_v_;
        v_ %= form_v_;
        move_to_page(page_ + std::min(pages, MAX_PAGES));
    }
    void line_feed() {
        feed(spacing_v_);
        carriage_return();
    }
    void form_feed() {
        move_to_page(page_ + 1);
        v_ = TOP_OF_FORM_V;
        settle();
        carriage_return();
    }

    void control(uint8_t c) {
        switch (c) {
            case 13: carriage_return(); break;
            case 10:
            case 11: line_feed(); break;
            case 12: form_feed(); break;
            case 8: h_ = std::max(left_h_, h_ - CHARACTER_H); break;
            case 9: h_ = std::min(RIGHT_LIMIT_H, left_h_ + ((h_ - left_h_) / TAB_H + 1) * TAB_H); break;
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
        if (issues_.unknown == 0) {
            issues_.first_unknown_at = at;
            issues_.first_unknown_code = code;
        }
        if (issues_.unknown < INT32_MAX) ++issues_.unknown;
    }

    // The stream ends inside the sequence with this command byte (-1: none) that starts
    // at 'at': nothing after it exists.
    size_t truncated(size_t at, int code) {
        issues_.truncated = true;
        issues_.truncated_at = at;
        issues_.truncated_code = code;
        stopped_ = true;
        return at;
    }

    // Columns of an 8-pin bit image, each 'width' units wide; as many as the stream holds.
    // Columns past the end of the line print nothing and leave the head at its end.
    size_t bit_image(size_t at, uint8_t code, size_t data, int columns, int width, int bytes_per_column) {
        if (columns > 0 && !use_page()) return data;
        size_t end = data + size_t(columns) * size_t(bytes_per_column);
        for (size_t k = data; k < end; k += size_t(bytes_per_column)) {
            if (!in_.has(k + size_t(bytes_per_column) - 1)) return truncated(at, code);
            in_.release(k);
            if (width == 0) continue;
            uint8_t pins = in_[k];
            if (h_ < RIGHT_LIMIT_H)
                for (int pin = 0; pin < 8; ++pin)
                    if (pins & (0x80 >> pin)) dot(h_, v_ + PIN_PITCH_V * pin);
            h_ = std::min(RIGHT_LIMIT_H, h_ + width);
        }
        return end;
    }

    // Skips a list of parameter bytes ended by NUL (tab stops).
    size_t until_nul(size_t at, uint8_t code, size_t from) {
        for (size_t k = from; in_.has(k); ++k) {
            in_.release(k);
            if (in_[k] == 0) return k + 1;
        }
        return truncated(at, code);
    }

    size_t escape(size_t at) {
        if (!in_.has(at + 1)) return truncated(at, -1);
        uint8_t code = in_[at + 1];
        size_t p = at + 2;  // first parameter
        auto have = [&](size_t count) { return count == 0 || in_.has(p + count - 1); };
        auto word = [&](size_t k) { return int(in_[p + k]) | int(in_[p + k + 1]) << 8; };
        switch (code) {
            case '@':
                nlq_ = false;
                spacing_v_ = LINE_SPACING_V;
                left_h_ = 0;
                form_v_ = FORM_LENGTH_V;
                carriage_return();
                settle();
                return p;
            case 'x':
                if (!have(1)) return truncated(at, code);
                nlq_ = (in_[p] & 1) != 0;  // 1 or '1' selects NLQ, 0 or '0' draft
                return p + 1;
            case 'J':
                if (!have(1)) return truncated(at, code);
                feed(in_[p]);
                return p + 1;
            case 'j':
                if (!have(1)) return truncated(at, code);
                feed(-int(in_[p]));
                return p + 1;
            case '3':
                if (!have(1)) return truncated(at, code);
                spacing_v_ = in_[p];
                return p + 1;
            case 'A':
                if (!have(1)) return truncated(at, code);
                spacing_v_ = PIN_PITCH_V * in_[p];
                return p + 1;
            case '2': spacing_v_ = 36; return p;
            case '0': spacing_v_ = 27; return p;
            case '1': spacing_v_ = 21; return p;
            case 'K':
            case 'L':
            case 'Y':
            case 'Z': {
                if (!have(2)) return truncated(at, code);
                int width = code == 'K' ? 12 : code == 'Z' ? 3 : 6;
                return bit_image(at, code, p + 2, word(0), width, 1);
            }
            case '*': {
                if (!have(3)) return truncated(at, code);
                int mode = in_[p];
                int width = column_width(mode);
                if (width == 0) unknown(at, code);
                return bit_image(at, code, p + 3, word(1), width, mode >= 32 ? 3 : 1);
            }
            case '$':
                if (!have(2)) return truncated(at, code);
                move_across(left_h_ + 12LL * word(0));
                return p + 2;
            case '\\':
                if (!have(2)) return truncated(at, code);
                move_across(h_ + 6LL * int16_t(word(0)));
                return p + 2;
            case 'l':
                if (!have(1)) return truncated(at, code);
                left_h_ = std::min(int(in_[p]) * CHARACTER_H, RIGHT_LIMIT_H - CHARACTER_H);
                return p + 1;
            case 'C':
                // The form's length; the head keeps its place on the sheet, which ends there.
                if (!have(1)) return truncated(at, code);
                if (in_[p] != 0) {
                    form_v_ = int(in_[p]) * spacing_v_;
                    if (form_v_ <= 0) form_v_ = FORM_LENGTH_V;
                    settle();
                    return p + 1;
                }
                if (!have(2)) return truncated(at, code);
                form_v_ = in_[p + 1] ? int(in_[p + 1]) * V_UNITS_PER_INCH : FORM_LENGTH_V;
                settle();
                return p + 2;
            case 'D':
            case 'B': return until_nul(at, code, p);
            case 'b':
                if (!have(1)) return truncated(at, code);
                return until_nul(at, code, p + 1);
            default: {
                int skip = ignored_parameters(code);
                if (skip < 0) {
                    unknown(at, code);
                    return p;
                }
                if (!have(size_t(skip))) return truncated(at, code);
                return p + size_t(skip);
            }
        }
    }
};

std::string code_text(uint8_t code) {
    char buf[32];
    if (code > 32 && code < 127) std::snprintf(buf, sizeof buf, "ESC \"%c\"", code);
    else std::snprintf(buf, sizeof buf, "ESC 0x%02X", code);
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
        // clang-format off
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
        // clang-format on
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
    out.issues = render_pages(bytes, size, [&](size_t, page& sheet) {
        out.pages.push_back(std::move(sheet));
        return true;
    });
    return out;
}

problems render_pages(const byte_source& source, const page_sink& sink) {
    input in(source);
    return head(in, sink).run();
}

problems render_pages(const uint8_t* bytes, size_t size, const page_sink& sink) {
    input in(bytes, size);
    return head(in, sink).run();
}

std::string describe(const problems& issues) {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (issues.unknown > 0) {
        add(std::to_string(issues.unknown) + " unknown escape sequence" + (issues.unknown == 1 ? "" : "s") +
            " skipped (the first: " + code_text(issues.first_unknown_code) + " at byte " +
            std::to_string(issues.first_unknown_at) + ")");
    }
    if (issues.truncated) {
        std::string what = issues.truncated_code >= 0 ? code_text(uint8_t(issues.truncated_code)) : std::string("ESC");
        add("the stream ends inside " + what + " at byte " + std::to_string(issues.truncated_at) +
            "; drawn up to there");
    }
    if (issues.too_long) add("more than " + std::to_string(MAX_PAGES) + " pages; the rest is not drawn");
    return text;
}

}  // namespace pc::escp
