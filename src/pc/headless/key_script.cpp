// Key scripts: every key of a run read from a text of items.
//
//   F1..F10, Up Down Left Right Home End PgUp PgDn Ins Del   extended keys (KEY_EXTENDED,
//                                                           then the key's SCAN_* code)
//   Esc Enter Backspace Tab Space                           their KEY_* codes
//   "text"        one key per character; \" and \\ escape; UTF-8 letters as Mazovia codes
//   code:N        one raw code 0..255
//   wait:MS       what follows is reached MS ms after the previous key was taken
//   shot:FILE     write the screen to FILE (PNG) when the script reaches this item
//   # ...         comment to the end of the line
//
// Items are separated by blanks or line ends. Time is the PC clock's, so a headless run
// waits on the virtual clock and takes no real time.
#include "pc/platform.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace pc {
namespace {

struct named_key {
    const char* name;
    bool extended;
    uint8_t code;
};

// clang-format off
constexpr named_key named_keys[] = {
    {"F1", true, SCAN_F1},         {"F2", true, SCAN_F2},       {"F3", true, SCAN_F3},
    {"F4", true, SCAN_F4},         {"F5", true, SCAN_F5},       {"F6", true, SCAN_F6},
    {"F7", true, SCAN_F7},         {"F8", true, SCAN_F8},       {"F9", true, SCAN_F9},
    {"F10", true, SCAN_F10},       {"Up", true, SCAN_UP},       {"Down", true, SCAN_DOWN},
    {"Left", true, SCAN_LEFT},     {"Right", true, SCAN_RIGHT}, {"Home", true, SCAN_HOME},
    {"End", true, SCAN_END},       {"PgUp", true, SCAN_PGUP},   {"PgDn", true, SCAN_PGDN},
    {"Ins", true, SCAN_INS},       {"Del", true, SCAN_DEL},     {"Esc", false, KEY_ESC},
    {"Enter", false, KEY_ENTER},   {"Backspace", false, KEY_BACKSPACE},
    {"Tab", false, KEY_TAB},       {"Space", false, KEY_SPACE},
};
// clang-format on

constexpr uint64_t MAX_WAIT_MS = 1000ull * 60 * 60 * 24 * 365;  // a year of virtual time

// One step of the script. Each is reached at (time the previous key was taken) + wait_us.
struct step {
    enum kind_t { KEY, SHOT, END } kind;
    uint8_t code = 0;
    uint64_t wait_us = 0;
    std::string path;  // SHOT
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool parse_number(std::string_view digits, uint64_t limit, uint64_t& value) {
    if (digits.empty() || digits.size() > 19) return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return value <= limit;
}

bool starts_with(std::string_view item, std::string_view prefix) {
    return item.size() >= prefix.size() && item.substr(0, prefix.size()) == prefix;
}

class script_parser {
public:
    script_parser(std::string_view text, const std::string& name) : text_(text), name_(name) {}

    bool parse(std::vector<step>& steps, std::string& error) {
        steps_ = &steps;
        while (skip_blanks_and_comments()) {
            const size_t start = pos_;
            const int line = line_;
            bool ok;
            if (text_[pos_] == '"') {
                ok = quoted_text();
            } else {
                while (pos_ < text_.size() && !blank(text_[pos_])) ++pos_;
                ok = plain_item(text_.substr(start, pos_ - start));
            }
            if (!ok) {
                size_t end = pos_;
                if (text_[start] == '"') {
                    end = start;
                    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r' && end - start < 60) ++end;
                }
                error = name_ + ":" + std::to_string(line) + ": '" + std::string(text_.substr(start, end - start)) +
                        "': " + problem_;
                return false;
            }
        }
        steps.push_back({step::END, 0, pending_us_, {}});
        return true;
    }

private:
    // Moves past blanks and comments; false at the end of the text.
    bool skip_blanks_and_comments() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (blank(c)) {
                ++pos_;
            } else if (c == '#') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                return true;
            }
        }
        return false;
    }

    void key(uint8_t code) {
        steps_->push_back({step::KEY, code, pending_us_, {}});
        pending_us_ = 0;
    }

    bool fail(const char* problem) {
        problem_ = problem;
        return false;
    }

    bool plain_item(std::string_view item) {
        for (const named_key& k : named_keys) {
            if (item == k.name) {
                if (k.extended) key(KEY_EXTENDED);
                key(k.code);
                return true;
            }
        }
        uint64_t n = 0;
        if (starts_with(item, "code:")) {
            if (!parse_number(item.substr(5), 255, n)) return fail("code: takes a number 0..255");
            key(uint8_t(n));
            return true;
        }
        if (starts_with(item, "wait:")) {
            if (!parse_number(item.substr(5), MAX_WAIT_MS, n)) return fail("wait: takes a number of milliseconds");
            pending_us_ += n * 1000;
            return true;
        }
        if (starts_with(item, "shot:")) {
            std::string path(item.substr(5));
            if (path.empty()) return fail("shot: needs a file name");
            std::string why;
            if (!check_screenshot_path(path, why)) return fail_with(why);
            steps_->push_back({step::SHOT, 0, pending_us_, path});
            return true;
        }
        if (item.find('"') != std::string_view::npos) return fail("a text must stand alone between blanks");
        return fail("not a key");
    }

    bool fail_with(const std::string& problem) {
        owned_problem_ = problem;
        problem_ = owned_problem_.c_str();
        return false;
    }

    bool quoted_text() {
        ++pos_;  // the opening quote
        std::vector<uint8_t> codes;
        for (;;) {
            if (pos_ >= text_.size() || text_[pos_] == '\n') return fail("text without its closing quote");
            char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                break;
            }
            if (c == '\\') {
                char e = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
                if (e != '"' && e != '\\') {
                    ++pos_;
                    return fail("only \\\" and \\\\ escape a text");
                }
                codes.push_back(uint8_t(e));
                pos_ += 2;
                continue;
            }
            uint32_t cp = 0;
            const int length = utf8_decode(text_.data() + pos_, text_.size() - pos_, cp);
            if (length == 0) {
                ++pos_;
                return fail("text that is not UTF-8");
            }
            pos_ += size_t(length);
            int code = unicode_to_mazovia(cp);
            if (code < 0) return fail("a letter without a Mazovia code");
            codes.push_back(uint8_t(code));
        }
        if (pos_ < text_.size() && !blank(text_[pos_])) {
            while (pos_ < text_.size() && !blank(text_[pos_])) ++pos_;
            return fail("a text must stand alone between blanks");
        }
        for (uint8_t code : codes) key(code);
        return true;
    }

    std::string_view text_;
    const std::string& name_;
    size_t pos_ = 0;
    int line_ = 1;
    uint64_t pending_us_ = 0;
    const char* problem_ = "";
    std::string owned_problem_;
    std::vector<step>* steps_ = nullptr;
};

// Offers the parsed keys in turn on the PC clock.
class script_keys final : public key_source {
public:
    script_keys(std::vector<step> steps, std::string name)
        : steps_(std::move(steps)), name_(std::move(name)), taken_at_us_(now_us()) {}

    bool waiting() override {
        for (;;) {
            const step& s = steps_[next_];
            if (now_us() < taken_at_us_ + s.wait_us) return false;
            if (s.kind == step::KEY) return true;
            reach(s);
        }
    }

    uint8_t read() override {
        for (;;) {
            const step& s = steps_[next_];
            const uint64_t due = taken_at_us_ + s.wait_us;
            while (now_us() < due) {
                clock().wait_ms(1);
                video().service(true);
            }
            if (s.kind == step::KEY) {
                ++next_;
                taken_at_us_ = now_us();
                return s.code;
            }
            reach(s);
        }
    }

private:
    // A shot or the end, once its time has come.
    void reach(const step& s) {
        if (s.kind == step::END) {
            std::fprintf(stderr, "quarlen: key script %s ran out before the program ended\n", name_.c_str());
            pc_end_program(3);
        }
        write_screenshot(s.path, shown_frame());  // a failure is told on stderr
        ++next_;
    }

    std::vector<step> steps_;
    std::string name_;
    size_t next_ = 0;
    uint64_t taken_at_us_;
};

}  // namespace

std::unique_ptr<key_source> make_script_keys(const std::string& script_text, const std::string& source_name,
                                             std::string& error) {
    std::vector<step> steps;
    script_parser parser(script_text, source_name);
    if (!parser.parse(steps, error)) return nullptr;
    return std::make_unique<script_keys>(std::move(steps), source_name);
}

}  // namespace pc
