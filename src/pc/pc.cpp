// The binding of pc.h to the devices chosen at start-up.
#include "pc/files.h"
#include "pc/platform.h"
#include "pc/text_screen.h"

#include "pc/mqtt/publisher.h"

#include "pc/journal/journal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace pc {
namespace {

struct machine {
    std::unique_ptr<clock_source> clock;
    std::unique_ptr<video_device> video;
    std::unique_ptr<key_source> keys;
    bool scripted = false;  // keys come from a script (or a test): the console's too
    std::unique_ptr<port_device> lpt1;
    std::unique_ptr<port_device> lpt2;
    std::unique_ptr<printer_device> printer;
    std::unique_ptr<speaker_device> speaker;
    std::unique_ptr<console_device> console;
    std::unique_ptr<reading_sink> sinks[MAX_READING_SINKS];
    int sink_count = 0;
    journal* recording_journal = nullptr;  // among the sinks, when this run keeps one
    std::string screenshot_path;
    std::string title = "QUARLEN";
    pc_date date{1, 1, 2000};
    bool fixed_date = false;
    bool graphics_open = false;
    bool closing = false;
    int closing_queue = 0;  // codes of F10 still to deliver: 2 (KEY_EXTENDED), 1 (SCAN_F10)
};

machine m;
uint8_t framebuffer[PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT];
uint8_t closed_frame[PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT];
bool have_closed_frame = false;

// The text mode: what the console wrote, and that screen as last drawn.
text_screen text;
uint8_t text_frame[PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT];
unsigned text_frame_changes = 0;
int text_frame_cursor = -1;  // the cursor as drawn: 1 shown, 0 hidden, -1 not drawn yet
const uint8_t* glyph_source = nullptr;

constexpr int TONE_LOG_SIZE = 4096;
tone_event tone_log[TONE_LOG_SIZE];
int tone_total = 0;
bool tone_sounding = false;  // the last logged tone has not ended yet

struct null_port final : port_device {
    void out(int, uint8_t) override {}
    uint8_t in(int) override { return LPT_FLOATING; }
};

// Strictly YYYY-MM-DD, a day that exists in its month.
bool parse_date(const std::string& text, pc_date& date) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    int field[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (int k = 0; k < lengths[f]; ++k) {
            char c = text[size_t(starts[f] + k)];
            if (c < '0' || c > '9') return false;
            field[f] = field[f] * 10 + (c - '0');
        }
    }
    const int y = field[0], mo = field[1], d = field[2];
    if (y < 1 || mo < 1 || mo > 12 || d < 1) return false;
    static constexpr int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > month_days[mo - 1] + (mo == 2 && leap ? 1 : 0)) return false;
    date = {d, mo, y};
    return true;
}

// A file that waits on a FIFO or device keeps the window alive, and a close request
// ends the wait.
bool keep_file_waiting() {
    if (m.video) m.video->service(true);
    return !m.closing;
}

// A key script is text of a few kilobytes; this bounds what a mistaken name can cost.
constexpr size_t KEY_SCRIPT_CAP = 1u << 20;

// "QUARLEN", or "QUARLEN — LPT1: przetwornik symulowany" (and LPT2) when a port carries
// the simulated card; stderr says so once, since its readings are not measurements.
std::string simulated_ports_title(const options& opts) {
    std::string ports;
    for (int lpt : {1, 2}) {
        const std::string& binding = lpt == 1 ? opts.lpt1 : opts.lpt2;
        if (!is_simulated_binding(binding)) continue;
        std::fprintf(stderr,
                     "quarlen: LPT%d is a simulated converter card (--lpt%d %s): its readings are not measurements\n",
                     lpt, lpt, binding.c_str());
        ports += ports.empty() ? "LPT" + std::to_string(lpt) : ", LPT" + std::to_string(lpt);
    }
    return ports.empty() ? "QUARLEN" : "QUARLEN \u2014 " + ports + ": przetwornik symulowany";
}

// The port whose data or status register is at port, and which of the two it is.
port_device* port_at(uint16_t port, int& reg) {
    for (uint16_t base : {LPT1_BASE, LPT2_BASE}) {
        for (int r : {LPT_DATA, LPT_STATUS}) {
            if (port != base + r) continue;
            reg = r;
            return base == LPT1_BASE ? m.lpt1.get() : m.lpt2.get();
        }
    }
    return nullptr;
}

}  // namespace

bool bind(const options& opts, std::string& error) {
    unbind();
    const bool headless = opts.video == "headless";
    if (!headless && opts.video != "window") {
        error = "--video takes window or headless, not '" + opts.video + "'";
        return false;
    }
    if (!opts.date.empty()) {
        if (!parse_date(opts.date, m.date)) {
            error = "--date takes a day of the calendar as YYYY-MM-DD, not '" + opts.date + "'";
            return false;
        }
        m.fixed_date = true;
    }
    files::set_policy({files::station_policy.stall_ms, keep_file_waiting});
    m.clock = headless ? make_virtual_clock() : make_real_clock();
    if (headless) {
        m.video = make_headless_video();
    } else {
        m.video = make_window_video(opts, error);
        if (!m.video) return false;
    }
    std::string script = opts.keys_text;
    std::string script_name = "keys";
    if (!opts.keys_path.empty()) {
        bool longer = false;
        std::string why;
        if (!files::read_whole(opts.keys_path, KEY_SCRIPT_CAP, script, longer, why)) {
            error = "cannot read key script " + opts.keys_path + ": " + why;
            return false;
        }
        if (longer) {
            error = "cannot read key script " + opts.keys_path + ": larger than " +
                    std::to_string(KEY_SCRIPT_CAP >> 20) + " MiB, not a key script";
            return false;
        }
        script_name = opts.keys_path;
    }
    const bool scripted = !opts.keys_path.empty() || !opts.keys_text.empty();
    if (scripted) {
        m.keys = make_script_keys(script, script_name, error);
        if (!m.keys) return false;
    } else {
        m.keys = headless ? make_terminal_keys() : make_window_keys();
    }
    m.scripted = scripted;
    m.console = make_terminal_console(nullptr);
    m.lpt1 = make_port(1, opts.lpt1, error);
    if (!m.lpt1) return false;
    m.lpt2 = make_port(2, opts.lpt2, error);
    if (!m.lpt2) return false;
    m.title = simulated_ports_title(opts);
    m.printer = make_printer(opts.printer, error);
    if (!m.printer) return false;
    m.speaker = headless ? make_log_speaker() : make_audio_speaker();
    if (!opts.screenshot_path.empty() && !check_screenshot_path(opts.screenshot_path, error)) return false;
    m.screenshot_path = opts.screenshot_path;
    if (!opts.publish.empty()) {
        mqtt::target target;
        std::string warning;
        if (!mqtt::target_from_options(opts, mqtt::PASSWORD_VARIABLE, target, warning, error)) return false;
        if (!warning.empty()) std::fprintf(stderr, "quarlen: warning: %s\n", warning.c_str());
        std::unique_ptr<mqtt::publisher> publisher = mqtt::make_publisher(target, headless, m.clock->now_us(), error);
        if (!publisher) return false;
        add_reading_sink(std::move(publisher));
    }
    std::memset(framebuffer, 0, sizeof framebuffer);
    have_closed_frame = false;
    text = text_screen{};
    text_frame_cursor = -1;
    clear_tone_log();
    // A real station always journals its recordings in its folder; a headless run only
    // when asked, so test runs leave no journal behind.
    if (!headless || opts.journal) {
        std::unique_ptr<journal> j = make_journal(".", headless);
        m.recording_journal = j.get();
        add_reading_sink(std::move(j));
    }
    return true;
}

bool unbind() {
    bool left_running = false;
    for (int i = 0; i < m.sink_count; ++i) {
        m.sinks[i]->finish();
        left_running = left_running || m.sinks[i]->left_running();
    }
    if (m.printer) {
        m.printer->shutdown();
        left_running = left_running || m.printer->left_running();
    }
    if (m.console) m.console->restore();
    if (m.video) m.video->shutdown();
    m = machine{};
    glyph_source = nullptr;
    files::set_policy(files::station_policy);
    return left_running;
}

clock_source& clock() { return *m.clock; }
bool real_time_clock() { return m.clock && m.clock->real_time(); }
std::string window_title() { return m.title; }
video_device& video() { return *m.video; }
uint64_t now_us() { return m.clock ? m.clock->now_us() : 0; }

const uint8_t* shown_frame(bool cursor_on) {
    if (m.graphics_open) return framebuffer;
    if (text_frame_cursor != int(cursor_on) || text_frame_changes != text.changes) {
        text.render(text_font(), cursor_on, text_frame);
        text_frame_changes = text.changes;
        text_frame_cursor = int(cursor_on);
    }
    return text_frame;
}

void request_close() {
    if (m.closing) return;
    m.closing = true;
    m.closing_queue = 0;
}

// The tone log keeps the last TONE_LOG_SIZE tones; tone_at(0) is the oldest of those.
int tone_count() { return tone_total < TONE_LOG_SIZE ? tone_total : TONE_LOG_SIZE; }
const tone_event& tone_at(int i) {
    const int first = tone_total < TONE_LOG_SIZE ? 0 : tone_total - TONE_LOG_SIZE;
    return tone_log[(first + i) % TONE_LOG_SIZE];
}
void clear_tone_log() {
    tone_total = 0;
    tone_sounding = false;
}
void log_tone_end() {
    if (!tone_sounding) return;
    tone_log[(tone_total - 1) % TONE_LOG_SIZE].end_us = now_us();
    tone_sounding = false;
}
// A new tone ends the one sounding: the speaker plays one frequency at a time.
void log_tone_start(unsigned hz) {
    log_tone_end();
    tone_log[tone_total % TONE_LOG_SIZE] = {now_us(), 0, hz};
    ++tone_total;
    tone_sounding = true;
}

void set_port(int lpt, std::unique_ptr<port_device> port) {
    (lpt == 2 ? m.lpt2 : m.lpt1) = port ? std::move(port) : std::make_unique<null_port>();
}
void set_printer(std::unique_ptr<printer_device> printer) { m.printer = std::move(printer); }
void set_keys(std::unique_ptr<key_source> keys) {
    m.keys = std::move(keys);
    m.scripted = true;
}

void set_video(std::unique_ptr<video_device> video) { m.video = std::move(video); }
void set_clock(std::unique_ptr<clock_source> clock) { m.clock = std::move(clock); }

bool add_reading_sink(std::unique_ptr<reading_sink> sink) {
    if (!sink || m.sink_count == MAX_READING_SINKS) return false;
    m.sinks[m.sink_count++] = std::move(sink);
    return true;
}

std::unique_ptr<port_device> make_null_port() { return std::make_unique<null_port>(); }

}  // namespace pc

using pc::m;

void pc_detect_graphics(pc_adapter_kind* adapter, pc_video_mode* best_mode) { m.video->detect(adapter, best_mode); }

const char* pc_open_graphics() {
    const char* failure = m.video->open();
    if (!failure) m.graphics_open = true;
    return failure;
}

void pc_close_graphics() {
    if (!m.graphics_open) return;
    std::memcpy(pc::closed_frame, pc::framebuffer, sizeof pc::framebuffer);
    pc::have_closed_frame = true;
    m.graphics_open = false;  // the screen shows the text mode from here on
    m.video->close();
}

uint8_t* pc_framebuffer() { return pc::framebuffer; }

bool pc_key_waiting() {
    // A key test reads the keyboard controller's status port: one bus cycle, so a loop
    // that only tests for keys still moves the virtual clock towards a scripted key.
    m.clock->port_access();
    m.video->service(false);
    if (m.closing) {
        // The main loop tests for keys; menus only read. Answer its test with F10.
        if (m.closing_queue == 0) m.closing_queue = 2;
        return true;
    }
    return m.keys->waiting();
}

uint8_t pc_read_key() {
    m.video->service(true);
    uint8_t code;
    if (m.closing) {
        if (m.closing_queue == 2) {
            m.closing_queue = 1;
            code = KEY_EXTENDED;
        } else if (m.closing_queue == 1) {
            m.closing_queue = 3;
            code = SCAN_F10;
        } else code = KEY_ESC;
    } else {
        code = m.keys->read();
    }
    m.video->resumed();
    return code;
}

void pc_port_out(uint16_t port, uint8_t value) {
    m.clock->port_access();
    int reg = LPT_DATA;
    if (pc::port_device* dev = pc::port_at(port, reg)) dev->out(reg, value);
}

uint8_t pc_port_in(uint16_t port) {
    m.clock->port_access();
    int reg = LPT_DATA;
    pc::port_device* dev = pc::port_at(port, reg);
    return dev ? dev->in(reg) : LPT_FLOATING;
}

// Only printer 0 is there; the others time out.
uint8_t pc_printer_init(int printer) { return printer == 0 ? m.printer->init() : PRINTER_TIMEOUT; }
uint8_t pc_printer_status(int printer) { return printer == 0 ? m.printer->status() : PRINTER_TIMEOUT; }
uint8_t pc_printer_print(int printer, uint8_t byte) { return printer == 0 ? m.printer->print(byte) : PRINTER_TIMEOUT; }

void pc_delay(unsigned milliseconds) {
    for (unsigned i = 0; i < milliseconds; ++i) {
        m.clock->wait_ms(1);
        m.video->service(false);
    }
}

bool pc_wait_for_key(unsigned milliseconds) {
    pc::wake_signal* arrivals = m.keys->arrivals();
    if (!arrivals || !m.clock->real_time()) {
        // A key test before each 1-ms delay, as the program's own loop would make them, so
        // a headless run's virtual clock moves exactly as it always has.
        for (unsigned i = 0; i < milliseconds; ++i) {
            if (pc_key_waiting()) return true;
            pc_delay(1);
        }
        return false;
    }
    if (milliseconds == 0) return false;
    // One sleep to the deadline the delays would reach, which the keyboard cuts short.
    // Cleared before the key test: a key that comes after the test raises it again.
    arrivals->clear();
    if (pc_key_waiting()) return true;
    m.video->service(true);  // the program stands still: the window shows what it drew
    const bool cut_short = m.clock->sleep(milliseconds, *arrivals);
    m.video->resumed();
    // No key test here: the reading due now comes first (the next pass's key test finds
    // the key, or F10 for a window closed meanwhile).
    return cut_short;
}

void pc_sound(unsigned frequency_hz) {
    pc::log_tone_start(frequency_hz);
    m.speaker->tone(frequency_hz);
}

void pc_nosound() {
    pc::log_tone_end();
    m.speaker->off();
}

// The console writes to the terminal (or the console log) as it always has, and to the
// text screen, which a window shows and a screenshot in text mode draws.
void pc_console_clear() {
    m.console->clear();
    pc::text.clear();
    m.video->text_changed();
}
void pc_console_write(const char* text) {
    m.console->write(text);
    pc::text.write(text);
    m.video->text_changed();
}
void pc_console_write_at(int column, int row, const char* text) {
    m.console->write_at(column, row, text);
    pc::text.move_to(column, row);
    pc::text.write(text);
    m.video->text_changed();
}

namespace pc {
namespace {
// The code a console read gives for a window closed at the question: neither "t" nor "T".
constexpr uint8_t NO_ANSWER = 0x1A;

// A console key while a window shows the text screen: typed into the window, or on the
// terminal when stdin is one, whichever comes first. Without a window the terminal
// alone is asked, as before.
uint8_t read_console_key() {
    int key = m.video->text_key(0);
    if (key == video_device::TEXT_KEY_NO_WINDOW) return m.console->read_key();
    bool terminal = m.console->keys_from_terminal();
    while (key == video_device::TEXT_KEY_NONE) {
        if (terminal) {
            const int typed = m.console->poll_key(10);
            if (typed >= 0) {
                key = typed;
                break;
            }
            if (typed == console_device::KEY_ENDED) terminal = false;
        }
        key = m.video->text_key(terminal ? 0 : 100);
    }
    m.console->end_poll();
    if (key == video_device::TEXT_KEY_CLOSED) return NO_ANSWER;
    if (key == video_device::TEXT_KEY_NO_WINDOW) return m.console->read_key();  // the display was lost
    return uint8_t(key);
}

// A window run that fails with no terminal to show its message (started from the desktop
// menu): the window's text screen keeps the message until a key is typed into the window
// or the window is closed, as the text stayed on a PC's monitor. Keys typed before the
// message do not count.
void hold_failure_message(int status) {
    if (status == 0 || m.scripted || !m.video || !m.console || m.console->keys_from_terminal()) return;
    int key;
    do key = m.video->text_key(0);
    while (key >= 0);
    while (key == video_device::TEXT_KEY_NONE) key = m.video->text_key(100);
}
}  // namespace
}  // namespace pc

uint8_t pc_console_read_key() { return m.scripted ? m.keys->read() : pc::read_console_key(); }
void pc_console_normal_cursor() { m.console->normal_cursor(); }

const uint8_t* pc_glyph_source() { return pc::glyph_source; }
void pc_set_glyph_source(const uint8_t* glyphs) { pc::glyph_source = glyphs; }

void pc_settings_shown(const pc_station_settings* settings) {
    for (int i = 0; i < m.sink_count; ++i) m.sinks[i]->settings_shown(*settings);
}

void pc_reading_shown(int value, double scaled, pc_reading_mode mode) {
    if (m.sink_count == 0) return;
    const uint64_t now = m.clock->now_us();
    for (int i = 0; i < m.sink_count; ++i) m.sinks[i]->reading_shown(value, scaled, mode, now);
}

void pc_recording_started() {
    for (int i = 0; i < m.sink_count; ++i) m.sinks[i]->recording_started(m.clock->now_us());
}

void pc_recording_stored(int index, int value) {
    if (m.sink_count == 0) return;
    const uint64_t now = m.clock->now_us();
    for (int i = 0; i < m.sink_count; ++i) m.sinks[i]->recording_stored(index, value, now);
}

void pc_recording_stopped(int length) {
    for (int i = 0; i < m.sink_count; ++i) m.sinks[i]->recording_stopped(length, m.clock->now_us());
}

int pc_recovered_recording(int16_t* samples, int capacity) {
    for (int i = 0; i < m.sink_count; ++i)
        if (int n = m.sinks[i]->recovered_recording(samples, capacity); n > 0) return n;
    return 0;
}

pc_date pc_get_date() {
    if (m.fixed_date) return m.date;
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

void pc_end_program(int status) {
    if (m.graphics_open) pc_close_graphics();
    if (!m.screenshot_path.empty()) {
        // The graphics as they stood when they closed; a run that never reached graphics
        // leaves its text screen.
        const uint8_t* frame = pc::have_closed_frame ? pc::closed_frame : pc::shown_frame();
        pc::write_screenshot(m.screenshot_path, frame);  // a failure is told on stderr
    }
    std::fflush(stdout);
    pc::hold_failure_message(status);
    const bool display_dead = m.video && m.video->connection_lost();
    // A station that lost its display did not end by the operator's choice: its journal
    // stays open for the next start to give the recording back.
    if (display_dead && m.recording_journal) m.recording_journal->leave_open("the station lost its display");
    // A publisher's or printer's thread still inside libmosquitto, OpenSSL or libcups must
    // not see their exit handlers free the state it is using.
    const bool thread_left = pc::unbind();
    if (display_dead || thread_left) {
        std::fflush(nullptr);
        _exit(status);
    }
    std::exit(status);
}
