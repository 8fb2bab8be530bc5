// In-process runs of program code on a headless PC.
#pragma once

#include "pc/platform.h"

#include <array>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace test {

// Binds a headless PC (virtual clock, absent ports unless lpt1 names a binding, printer to /dev/null unless given),
// resets app_state (and the displays' caches) and, when graphics is true, opens graphics on a cleared screen.
// keys is key-script text.
void start_headless(const std::string& keys = "", bool graphics = true, const std::string& printer = "file:/dev/null",
                    const std::string& lpt1 = "none", const std::string& date = "2001-05-07");

// A port that remembers every access and answers status reads from a list.
struct port_access {
    bool write;
    int reg;
    uint8_t value;
};
struct recording_port : pc::port_device {
    std::vector<port_access>* log;
    std::vector<uint8_t> statuses;  // answered in turn; the last repeats; empty: 0xFF
    size_t next = 0;
    uint8_t data = 0;
    explicit recording_port(std::vector<port_access>* l) : log(l) {}
    void out(int reg, uint8_t v) override {
        log->push_back({true, reg, v});
        if (reg == 0) data = v;
    }
    uint8_t in(int reg) override {
        uint8_t v = 0xFF;
        if (!statuses.empty()) v = statuses[next < statuses.size() ? next++ : statuses.size() - 1];
        log->push_back({false, reg, v});
        return v;
    }
};

// The one keyboard of the tests: key codes handed to the program in turn, as a key script
// hands them (extended keys: 0, then the scan code). Code i is offered (waiting() is true)
// once the PC's clock has reached offered_us[i], at once when there is no such entry, and
// a blocking read waits for it. With keep_screens every read first keeps a copy of the
// screen, so screens[i] shows what stood there while the program asked for code i. A read
// past the last code is answered by after_last when it is set; otherwise the run ends with
// status 3 and a line on stderr, as when a key script runs out.
struct queued_keys : pc::key_source {
    std::vector<uint8_t> codes;
    std::vector<uint64_t> offered_us;
    size_t next = 0;
    bool keep_screens = false;
    std::vector<std::vector<uint8_t>> screens;
    std::function<uint8_t()> after_last;
    explicit queued_keys(std::vector<uint8_t> c = {}) : codes(std::move(c)) {}
    // Appends a code (or codes) offered once the clock reaches at_us; into reserved room
    // one code at a time allocates nothing.
    void offer_at(uint64_t at_us, uint8_t code);
    void offer_at(uint64_t at_us, const std::vector<uint8_t>& more);
    bool waiting() override;
    uint8_t read() override;
};
// Replaces the keyboard of the bound PC with these codes; the source stays the PC's.
queued_keys* set_key_codes(std::vector<uint8_t> codes, bool keep_screens = false);

// The sample QUARLEN.CFG of the tests, as the station writes it (DOS line ends): LPT1,
// readout, points, recorder pace, multiplier 1.0, the labels "V  " "mV " "A  " "mA " "kW ",
// the first one selected. A test names only the fields it changes, in the file's terms:
// config_text().display('2').multiplier("025"). after() is appended to the text.
struct config_text {
    // clang-format off
    config_text& port(char c) { port_ = c; return *this; }
    config_text& display(char c) { display_ = c; return *this; }
    config_text& chart(char c) { chart_ = c; return *this; }
    config_text& speed(char c) { speed_ = c; return *this; }
    config_text& multiplier(std::string digits) { multiplier_ = std::move(digits); return *this; }
    config_text& units(std::string a, std::string b, std::string c, std::string d, std::string e) {
        units_ = {std::move(a), std::move(b), std::move(c), std::move(d), std::move(e)};
        return *this;
    }
    config_text& unit_index(char c) { unit_index_ = c; return *this; }
    config_text& line_end(std::string s) { line_end_ = std::move(s); return *this; }
    config_text& after(std::string s) { after_ = std::move(s); return *this; }
    // clang-format on
    std::string str() const;
    operator std::string() const { return str(); }

    char port_ = '1', display_ = '0', chart_ = '1', speed_ = '0';
    std::string multiplier_ = "010";
    std::array<std::string, 5> units_ = {"V  ", "mV ", "A  ", "mA ", "kW "};
    char unit_index_ = '0';
    std::string line_end_ = "\r\n";
    std::string after_;
};

// The locale of the process while the object lives, and the earlier one back after it:
// the first of the names that is installed. valid() is false (and nothing changed) when
// none is.
struct scoped_locale {
    explicit scoped_locale(const char* name, int category = LC_ALL) : scoped_locale({name}, category) {}
    scoped_locale(std::initializer_list<const char*> names, int category = LC_ALL);
    ~scoped_locale();
    bool valid() const { return ok; }
    int category;
    std::string previous;
    bool ok;
};

// The disposition of every signal, put back as it was when the object goes.
struct scoped_signals {
    scoped_signals();
    ~scoped_signals();
    std::vector<struct sigaction> found;
};

// The system's reasons (strerror) in English while the object lives, so a test can
// compare the stderr lines the PC writes whatever locale the suite was started in.
struct c_messages : scoped_locale {
    c_messages() : scoped_locale("C", LC_MESSAGES) {}
};

// An environment variable set (or, with nullptr, removed) while the object lives.
struct scoped_env {
    std::string name, previous;
    bool had;
    scoped_env(const char* variable, const char* value);
    ~scoped_env();
};

int pixel(int x, int y);  // the framebuffer's colour at (x, y)

// A temporary folder that is removed with the object; cwd() switches into it.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// A temporary folder that is the current one while the object lives (for code that opens
// files by bare name, as the station does).
struct working_dir {
    temp_dir dir;
    std::string previous;
    working_dir();
    ~working_dir();
    std::string file(const std::string& name) const { return dir.file(name); }
};

// Writes bytes to a file.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// Runs the quarlen binary in folder dir with the arguments; stdout and stderr are
// captured. Returns the exit status (or -1 when it did not exit normally).
struct run_result {
    int status;
    std::string out;
    std::string err;
};
run_result run_quarlen(const std::string& dir, const std::vector<std::string>& args,
                       const std::string& stdin_text = "");
run_result run_binary(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                      const std::string& stdin_text = "");
// Whether QUARLEN_TEST_VALGRIND=1 runs the binaries above under memcheck, many times
// slower: a library call may then outlast a bound that a plain run never comes near.
bool under_valgrind();

// Runs fn in a child process with stdout and stderr captured; status is the exit status
// (99 when fn returned, -1 when the child did not exit normally).
run_result run_in_child(const std::function<void()>& fn);

// A screenshot read back; empty when the file is not a valid screenshot.
struct picture {
    std::vector<uint8_t> pixels;
    int at(int x, int y) const { return pixels[y * PC_SCREEN_WIDTH + x]; }
    bool valid() const { return pixels.size() == size_t(PC_SCREEN_WIDTH) * PC_SCREEN_HEIGHT; }
};
picture load_picture(const std::string& path);

}  // namespace test
