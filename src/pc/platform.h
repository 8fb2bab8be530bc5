// The inside of the PC layer: the devices behind pc.h and how they are bound.
// Only code below src/pc/, main.cpp and the tests include this header.
#pragma once

#include "pc/pc.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pc {

// Ends a sleep of the real clock early: another thread (the window's, when a key arrives
// or the window is closed) raises it, and a thread sleeping on it wakes at once. Raised
// stays raised until the sleeper clears it, so a raise just before the sleep starts is
// not lost.
struct wake_signal {
    std::atomic<uint32_t> raised{0};
    void raise();  // real_clock.cpp
    void clear() { raised.store(0); }
};

// Time as the PC sees it. Headless runs use a virtual clock that moves only by delays
// (1 ms each) and port accesses (1 us each); a window run uses the real monotonic clock.
struct clock_source {
    virtual ~clock_source() = default;
    virtual uint64_t now_us() = 0;
    virtual void wait_ms(unsigned ms) = 0;
    virtual void port_access() = 0;
    // True for the real clock: time passes by itself, and what stands in for hardware
    // (the simulated card) must take the time the hardware would. Only then may a wait
    // for a key be one sleep instead of a key test before every 1-ms delay.
    virtual bool real_time() const { return false; }
    // Sleeps until the deadline ms more 1-ms waits would reach (the same deadlines as
    // wait_ms), or until wake is raised; true when it was raised.
    virtual bool sleep(unsigned ms, wake_signal& /*wake*/) {
        wait_ms(ms);
        return false;
    }
};

// The screen. service() is called at every key test and delay with waiting false, and
// with waiting true when the program is about to stand still until a key or a deadline
// (a blocking key read, a wait for a key): a window presents the framebuffer and pumps its
// events there. resumed() follows every service(true) once the program runs again.
struct video_device {
    virtual ~video_device() = default;
    virtual void detect(pc_adapter_kind* adapter, pc_video_mode* best_mode) = 0;
    virtual const char* open() = 0;  // nullptr on success, else a description
    virtual void close() = 0;
    virtual void service(bool waiting) = 0;
    virtual void resumed() {}
    virtual void shutdown() {}
    // The text screen changed: a window shows it while graphics is closed, and opens
    // itself in text mode at the console's first write.
    virtual void text_changed() {}
    // A key typed into the window while it shows the text screen, waiting up to
    // timeout_ms: the code, or one of the TEXT_KEY_ answers below.
    virtual int text_key(int /*timeout_ms*/) { return TEXT_KEY_NO_WINDOW; }
    static constexpr int TEXT_KEY_NONE = -1;  // nothing typed yet
    static constexpr int TEXT_KEY_CLOSED = -2;  // the window was closed: an answer that is no key
    static constexpr int TEXT_KEY_NO_WINDOW = -3;  // no window shows the text: the terminal asks alone
    // The connection to the display server died: the libraries that spoke to it must not
    // be run down at exit (they would wait for it forever).
    virtual bool connection_lost() { return false; }
};

// A source of key codes: a key script, the window's keyboard or the terminal.
struct key_source {
    virtual ~key_source() = default;
    virtual bool waiting() = 0;
    virtual uint8_t read() = 0;  // blocks until a code is there
    // A keyboard that raises a signal when a key arrives lets a wait for a key sleep on
    // it; nullptr (the default) has the wait test for a key before every 1-ms delay.
    virtual wake_signal* arrivals() { return nullptr; }
};

// One parallel port; reg 0 is the data register, reg 1 the status register.
struct port_device {
    virtual ~port_device() = default;
    virtual void out(int reg, uint8_t value) = 0;
    virtual uint8_t in(int reg) = 0;
};

// BIOS printer 0: every call answers with the BIOS status byte.
struct printer_device {
    virtual ~printer_device() = default;
    virtual uint8_t init() = 0;
    virtual uint8_t status() = 0;
    virtual uint8_t print(uint8_t byte) = 0;
    virtual void shutdown() {}
    // Lines for --probe about what stands behind the printer, beyond its status byte.
    virtual std::vector<std::string> describe() { return {}; }
    // After shutdown: a thread of the printer's own was left inside a library call, so
    // the process must end without the libraries' exit handlers (as reading_sink's).
    virtual bool left_running() const { return false; }
};

struct speaker_device {
    virtual ~speaker_device() = default;
    virtual void tone(unsigned hz) = 0;
    virtual void off() = 0;
};

// The text console: Mazovia bytes in, UTF-8 out on the terminal.
struct console_device {
    virtual ~console_device() = default;
    virtual void clear() = 0;
    virtual void write(const char* text) = 0;
    virtual void write_at(int column, int row, const char* text) = 0;
    virtual uint8_t read_key() = 0;
    virtual void normal_cursor() = 0;
    virtual void restore() {}  // put the terminal back as it was found
    // For a key read shared with the window: whether the operator can type on the
    // terminal, a key typed there within timeout_ms (KEY_NONE: none yet, KEY_ENDED: the
    // input ended), and the end of such a read.
    static constexpr int KEY_NONE = -1;
    static constexpr int KEY_ENDED = -2;
    virtual bool keys_from_terminal() { return false; }
    virtual int poll_key(int /*timeout_ms*/) { return KEY_ENDED; }
    virtual void end_poll() {}
};

// Something that keeps or sends what the station shows and records (pc.h's reading
// calls): a journal, a publisher. Each call comes on the program's thread and must not
// wait; now_us is the PC's clock (virtual in headless runs).
struct reading_sink {
    virtual ~reading_sink() = default;
    virtual void settings_shown(const pc_station_settings&) {}
    virtual void reading_shown(int /*value*/, double /*scaled*/, pc_reading_mode, uint64_t /*now_us*/) {}
    virtual void recording_started(uint64_t /*now_us*/) {}
    virtual void recording_stored(int /*index*/, int /*value*/, uint64_t /*now_us*/) {}
    virtual void recording_stopped(int /*length*/, uint64_t /*now_us*/) {}
    // At start-up: a recording this receiver kept from a run that did not end cleanly,
    // into samples (at most capacity); the number of readings, 0 when there is none.
    virtual int recovered_recording(int16_t* /*samples*/, int /*capacity*/) { return 0; }
    // The program ends: hand over what is still queued (waiting a bounded time).
    virtual void finish() {}
    // After finish: a thread of the sink's own was left inside a library call (a network
    // call that outlasted the wait), so the process must end without the libraries' exit
    // handlers running beside it.
    virtual bool left_running() const { return false; }
};

// The platform options of the command line.
struct options {
    std::string video = "window";  // window | headless
    int scale = 0;  // 0: largest that fits
    bool fullscreen = false;
    std::string keys_path;  // key script file; empty: live keyboard
    std::string keys_text;  // key script given inline (tests)
    std::string screenshot_path;
    std::string lpt1;  // empty: default binding
    std::string lpt2;
    std::string printer;
    std::string date;  // YYYY-MM-DD; empty: system date
    bool probe = false;  // check the ports and the printer instead of running
    bool journal = false;  // a journal of recordings in a headless run too (a window run always keeps one)
    std::string publish;  // mqtt[s]://[USER[:PASSWORD]@]HOST[:PORT]/TOPIC; empty: no publishing
    std::string publish_ca;  // mqtts: a PEM file of trusted CAs instead of the system's
    std::string publish_password_file;
    int publish_queue = 0;  // messages kept while the broker is away; 0: the default
};

// A headless speaker keeps what it sounded.
struct tone_event {
    uint64_t start_us;
    uint64_t end_us;  // 0 while sounding
    unsigned hz;
};

// Binds the devices the options name. Returns false with a one-line reason in error.
bool bind(const options& opts, std::string& error);
// Releases every device (used by pc_end_program and by tests between cases). True when a
// sink or the printer left a thread of its own running (see reading_sink::left_running).
bool unbind();

// For tests and benchmarks.
uint64_t now_us();
int tone_count();
const tone_event& tone_at(int i);
void clear_tone_log();
// Replaces one device after bind (tests put recording ports or printers in place).
void set_port(int lpt, std::unique_ptr<port_device> port);  // lpt 1 or 2
void set_printer(std::unique_ptr<printer_device> printer);
void set_keys(std::unique_ptr<key_source> keys);
void set_video(std::unique_ptr<video_device> video);
void set_clock(std::unique_ptr<clock_source> clock);
// Adds a receiver of the reading calls (bind adds those the options ask for; tests add
// their own). At most MAX_READING_SINKS; false when full.
constexpr int MAX_READING_SINKS = 4;
bool add_reading_sink(std::unique_ptr<reading_sink> sink);

// Factories, one file each below src/pc/. Each returns nullptr and a reason on failure.
std::unique_ptr<clock_source> make_virtual_clock();
std::unique_ptr<clock_source> make_real_clock();
std::unique_ptr<video_device> make_headless_video();
std::unique_ptr<video_device> make_window_video(const options& opts, std::string& error);
std::unique_ptr<key_source> make_window_keys();  // the keyboard of the window video
std::unique_ptr<key_source> make_script_keys(const std::string& script_text, const std::string& source_name,
                                             std::string& error);
std::unique_ptr<key_source> make_terminal_keys();
std::unique_ptr<port_device> make_port(int lpt, const std::string& binding_text, std::string& error);
// True for a binding of the simulated card (sim, sim:SIGNAL).
bool is_simulated_binding(const std::string& binding_text);
// The window's title: "QUARLEN", and which ports carry a simulated card when any does.
std::string window_title();
// The bindings an empty option resolves to on this machine.
std::string default_port_binding(int lpt);
std::string default_printer_binding();
// A device: printer that cannot be opened yet is one line on stderr; the printer is made
// all the same, as the device may come.
std::unique_ptr<printer_device> make_printer(const std::string& binding_text, std::string& error);
std::unique_ptr<speaker_device> make_log_speaker();
std::unique_ptr<speaker_device> make_audio_speaker();  // silent where no audio device exists
// The terminal console; with a key script the PC answers console key reads from the
// script itself, so the console's read_key is used only for a live keyboard.
std::unique_ptr<console_device> make_terminal_console(key_source* unused);

// The devices in force, for backends that need one another (the simulated card reads
// the clock; the window keyboard needs the window).
clock_source& clock();
// True when a clock is bound and it is the real one.
bool real_time_clock();
video_device& video();
// The window was closed: from now on the keyboard steers the program out the way F10
// does (Esc to every menu or dialog read, then F10 at the main loop's next key test).
void request_close();

// What the screen shows: the framebuffer while graphics is open, otherwise the text
// screen drawn with the cursor shown or not (640x480 colour numbers either way).
const uint8_t* shown_frame(bool cursor_on = true);

// The process around the PC. Each program of the station calls prepare_process first:
// closed standard descriptors get /dev/null (so no file opened later takes their place
// and receives console text), a file-size limit becomes a write error instead of a death
// (SIGXFSZ ignored), and with ignore_broken_pipe a reader that went away is a write error
// too (SIGPIPE ignored). name heads every line the PC writes on stderr.
void prepare_process(const char* name, bool ignore_broken_pipe);
const char* program_name();
// One line on stderr naming a file and what went wrong with it: "NAME: PATH: WHY".
void report_file(const std::string& path, const std::string& why);

// Writes the framebuffer as an indexed PNG with the 16 VGA colours, replacing the file
// safely. False on failure, with one line on stderr naming the file and the reason.
bool write_screenshot(const std::string& path, const uint8_t* framebuffer);
// Reads such a PNG back into 640x480 colour numbers (tests). False when it is not one.
bool read_screenshot(const std::string& path, uint8_t* framebuffer);
// True when a screenshot can be written at path (its folder exists and takes a new file,
// or path is a device or FIFO that takes bytes); otherwise false with the problem in one
// line. Leaves nothing behind.
bool check_screenshot_path(const std::string& path, std::string& error);
// The standard VGA palette as 0xRRGGBB.
extern const uint32_t vga_palette[16];

}  // namespace pc
