// The terminal the program was started from: the text console on stdout (Mazovia bytes
// written as UTF-8) and, for a headless run without a key script, the live keyboard.
//
// With stdin a terminal, keys are read in raw mode (no line buffering, no echo) and the
// escape sequences of function and cursor keys become DOS codes (0, then the scan code).
// With stdin not a terminal, every byte is one key code. The terminal is put back as it
// was found on every way out (normal end, destruction at exit, SIGINT, SIGTERM, SIGHUP)
// and while the run is stopped with Ctrl-Z.
#include "pc/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace pc {
namespace {

// ---- terminal modes -----------------------------------------------------------------

termios found_mode;  // stdin's mode before the first raw read
termios raw_mode;  // the mode while keys are read
volatile sig_atomic_t mode_changed = 0;  // found_mode must be put back
int raw_holders = 0;  // the live keyboard and a console read may overlap

extern "C" void restore_and_exit(int signal_number) {
    if (mode_changed) tcsetattr(STDIN_FILENO, TCSANOW, &found_mode);
    _exit(128 + signal_number);
}

void set_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

// Ctrl-Z: the shell gets its terminal back as it was; raw mode returns with the run.
extern "C" void stop_with_terminal_restored(int) {
    const int saved_errno = errno;
    const bool was_raw = mode_changed;
    if (was_raw) tcsetattr(STDIN_FILENO, TCSANOW, &found_mode);
    set_handler(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);  // stopped here until the shell continues the run
    set_handler(SIGTSTP, stop_with_terminal_restored);
    if (was_raw) tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode);
    errno = saved_errno;
}

void install_handlers() {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGTSTP}) {
        void (*handler)(int) = s == SIGTSTP ? stop_with_terminal_restored : restore_and_exit;
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // started with the signal ignored: keep it so
        if (old.sa_handler != handler) set_handler(s, handler);
    }
}

void enter_raw() {
    if (raw_holders++ > 0) return;
    if (tcgetattr(STDIN_FILENO, &found_mode) != 0) return;
    install_handlers();
    raw_mode = found_mode;
    raw_mode.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;
    mode_changed = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode);
}

void leave_raw() {
    if (raw_holders == 0 || --raw_holders > 0) return;
    if (mode_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &found_mode);
        mode_changed = 0;
    }
}

// ---- input ----------------------------------------------------------------------------

constexpr int END_OF_INPUT = -2;
constexpr int NOTHING_YET = -1;
constexpr int SEQUENCE_GAP_MS = 25;  // the bytes of one key's escape sequence come closer than this

// One byte of stdin, waiting up to timeout_ms (-1: as long as it takes).
int next_byte(int timeout_ms) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    for (;;) {
        int n = poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (p.revents & POLLNVAL)) return END_OF_INPUT;
        if (n == 0) return NOTHING_YET;
        unsigned char b = 0;
        ssize_t got = ::read(STDIN_FILENO, &b, 1);
        if (got == 1) return b;
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return END_OF_INPUT;
    }
}

struct key_queue {
    uint8_t codes[4];
    int count = 0;
    bool ended = false;
    void push(uint8_t c) {
        if (count < 4) codes[count++] = c;
    }
    uint8_t pop() {
        uint8_t c = codes[0];
        for (int i = 1; i < count; ++i) codes[i - 1] = codes[i];
        --count;
        return c;
    }
};

key_queue pending;  // shared by the live keyboard and the console, which read the same stdin

constexpr uint8_t NO_SCAN = 0;  // a key the station has no code for

// Scan codes of the keys a terminal sends as ESC [ n ~.
uint8_t tilde_key(int n) {
    // clang-format off
    switch (n) {
        case 1: case 7: return SCAN_HOME;
        case 2: return SCAN_INS;
        case 3: return SCAN_DEL;
        case 4: case 8: return SCAN_END;
        case 5: return SCAN_PGUP;
        case 6: return SCAN_PGDN;
        case 11: case 12: case 13: case 14: case 15: return uint8_t(SCAN_F1 + n - 11);  // F1..F5
        case 17: case 18: case 19: case 20: case 21: return uint8_t(SCAN_F6 + n - 17);  // F6..F10
        default: return NO_SCAN;
    }
    // clang-format on
}

// Scan codes of ESC [ x and ESC O x by their final letter.
uint8_t letter_key(int c) {
    switch (c) {
        case 'A': return SCAN_UP;
        case 'B': return SCAN_DOWN;
        case 'C': return SCAN_RIGHT;
        case 'D': return SCAN_LEFT;
        case 'H': return SCAN_HOME;
        case 'F': return SCAN_END;
        case 'P': return SCAN_F1;
        case 'Q': return SCAN_F2;
        case 'R': return SCAN_F3;
        case 'S': return SCAN_F4;
        default: return NO_SCAN;
    }
}

void push_extended(uint8_t scan) {
    if (scan == NO_SCAN) return;
    pending.push(KEY_EXTENDED);
    pending.push(scan);
}

constexpr int ASCII_ESC = 0x1B;  // the start of a terminal's escape sequence
constexpr int ASCII_DEL = 0x7F;  // what a terminal's Backspace key sends

// A plain byte from a terminal as the DOS key it stands for.
uint8_t plain_key(int c) { return uint8_t(c == ASCII_DEL ? KEY_BACKSPACE : c == '\n' ? KEY_ENTER : c); }

// After ESC: a cursor or function key's sequence, or Esc itself.
void decode_escape() {
    int c = next_byte(SEQUENCE_GAP_MS);
    if (c < 0) {
        pending.push(KEY_ESC);
        if (c == END_OF_INPUT) pending.ended = true;
        return;
    }
    if (c != '[' && c != 'O') {  // Alt with a key, or two Esc presses: Esc, then the key
        pending.push(KEY_ESC);
        if (c < 0x80) pending.push(plain_key(c));
        return;
    }
    const bool ss3 = c == 'O';
    int number = 0;  // the first parameter: which key of ESC [ n ~
    bool past_number = false;  // parameters after ';' are modifiers, ignored
    for (int length = 0; length < 16; ++length) {
        int d = next_byte(SEQUENCE_GAP_MS);
        if (d < 0) return;
        if (!ss3 && length == 0 && d == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
            int e = next_byte(SEQUENCE_GAP_MS);
            if (e >= 'A' && e <= 'E') push_extended(uint8_t(SCAN_F1 + e - 'A'));
            return;
        }
        if (d >= '0' && d <= '9') {
            if (!past_number && number < 1000) number = number * 10 + (d - '0');
        } else if (d == ';') {
            past_number = true;
        } else if (d >= 0x40 && d <= 0x7E) {  // the final byte
            push_extended(d == '~' ? tilde_key(number) : letter_key(d));
            return;
        }
    }
}

// A UTF-8 sequence from a terminal: its Mazovia code, or nothing when it is malformed or
// the code page has none. A byte that breaks the sequence is dropped with it.
void decode_utf8(int lead) {
    char sequence[4] = {char(lead)};
    const int length = utf8_sequence_length(uint8_t(lead));
    for (int k = 1; k < length; ++k) {
        int c = next_byte(SEQUENCE_GAP_MS);
        if (c < 0 || !utf8_continuation(uint8_t(c))) return;
        sequence[k] = char(c);
    }
    uint32_t cp = 0;
    if (utf8_decode(sequence, size_t(length), cp) == 0) return;
    int code = unicode_to_mazovia(cp);
    if (code > 0) pending.push(uint8_t(code));
}

// Reads stdin until at least one code is pending or input has ended; with wait_ms 0 it
// only takes what is already there.
void fetch(bool terminal, int wait_ms) {
    while (pending.count == 0 && !pending.ended) {
        int b = next_byte(wait_ms);
        if (b == NOTHING_YET) return;
        if (b == END_OF_INPUT) {
            pending.ended = true;
            return;
        }
        if (!terminal) {
            pending.push(uint8_t(b));
        } else if (b == ASCII_ESC) {
            decode_escape();
        } else if (b >= 0x80) {
            decode_utf8(b);
        } else {
            pending.push(plain_key(b));
        }
    }
}

// ---- the console ------------------------------------------------------------------------

// The code a console key read gives when stdin has ended: neither "t" nor "T".
constexpr uint8_t NO_KEY = 0x1A;

struct terminal_console final : console_device {
    const bool out_terminal = isatty(STDOUT_FILENO) == 1;
    const bool in_terminal = isatty(STDIN_FILENO) == 1;
    terminal_console() { pending = key_queue{}; }
    bool at_line_start = true;  // the last byte written was a line feed (or nothing yet)
    int last_row = 0;  // row of the last write_at on a log; 0: none since

    void emit(const char* mazovia) {
        char buf[256];
        int used = 0;
        for (const char* p = mazovia; *p; ++p) {
            if (used > int(sizeof buf) - 4) {
                std::fwrite(buf, 1, size_t(used), stdout);
                used = 0;
            }
            used += utf8_encode(mazovia_to_unicode(uint8_t(*p)), buf + used);
            at_line_start = *p == '\n';
        }
        std::fwrite(buf, 1, size_t(used), stdout);
        std::fflush(stdout);
    }

    void clear() override {
        if (out_terminal) emit("\x1b[2J\x1b[H");
        last_row = 0;
    }
    void write(const char* text) override {
        emit(text);
        last_row = 0;
    }
    void write_at(int column, int row, const char* text) override {
        if (out_terminal) {
            std::fprintf(stdout, "\x1b[%d;%dH", row, column);
        } else if (row != last_row && !at_line_start) {
            emit("\n");  // a log: each screen row on its own line
        }
        emit(text);
        last_row = row;
    }
    uint8_t read_key() override {
        if (in_terminal) enter_raw();
        fetch(in_terminal, -1);
        if (in_terminal) leave_raw();
        return pending.count > 0 ? pending.pop() : NO_KEY;
    }
    void normal_cursor() override {
        if (out_terminal) emit("\x1b[?25h");
    }
    void restore() override {
        polling = false;
        while (raw_holders > 0) leave_raw();
    }
    bool keys_from_terminal() override { return in_terminal; }
    int poll_key(int timeout_ms) override {
        if (!in_terminal) return KEY_ENDED;
        if (!polling) {
            enter_raw();
            polling = true;
        }
        fetch(true, timeout_ms);
        if (pending.count > 0) return pending.pop();
        return pending.ended ? KEY_ENDED : KEY_NONE;
    }
    void end_poll() override {
        if (polling) leave_raw();
        polling = false;
    }
    bool polling = false;  // raw mode held for poll_key until end_poll
};

// ---- the live keyboard --------------------------------------------------------------------

struct terminal_keys final : key_source {
    const bool terminal = isatty(STDIN_FILENO) == 1;

    terminal_keys() {
        pending = key_queue{};
        if (terminal) enter_raw();
    }
    ~terminal_keys() override {
        if (terminal) leave_raw();
    }
    bool waiting() override {
        fetch(terminal, 0);
        if (pending.count == 0 && pending.ended) ran_out();
        return pending.count > 0;
    }
    uint8_t read() override {
        fetch(terminal, -1);
        if (pending.count == 0) ran_out();
        return pending.pop();
    }
    [[noreturn]] static void ran_out() {
        std::fputs("quarlen: the keyboard's input ended before the program did\n", stderr);
        pc_end_program(3);
    }
};

}  // namespace

std::unique_ptr<console_device> make_terminal_console(key_source*) { return std::make_unique<terminal_console>(); }
std::unique_ptr<key_source> make_terminal_keys() { return std::make_unique<terminal_keys>(); }

}  // namespace pc
