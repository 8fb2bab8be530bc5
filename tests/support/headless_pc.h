// In-process runs of program code on a headless PC.
#pragma once

#include "pc/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test {

// Binds a headless PC (virtual clock, absent ports unless lpt1 names a binding, printer to /dev/null unless given),
// resets app_state and, when graphics is true, opens graphics on a cleared screen.
// keys is key-script text.
void start_headless(const std::string& keys = "", bool graphics = true,
                    const std::string& printer = "file:/dev/null", const std::string& lpt1 = "none",
                    const std::string& date = "2001-05-07");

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

// Key codes handed to the program in turn; a read past the end fails the test and ends
// the process with status 3, as a key script that ran out does. waiting() is true while
// codes remain.
struct queued_keys : pc::key_source {
    std::vector<uint8_t> codes;
    size_t next = 0;
    explicit queued_keys(std::vector<uint8_t> c) : codes(std::move(c)) {}
    bool waiting() override { return next < codes.size(); }
    uint8_t read() override;
};
// Replaces the keyboard of the bound PC with these codes (extended keys: 0, scan code).
void set_key_codes(std::vector<uint8_t> codes);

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

// The system's reasons (strerror) in English while the object lives, whatever locale a
// test left behind, so a test can compare the stderr lines the PC writes.
struct c_messages {
    std::string previous;
    c_messages();
    ~c_messages();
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
run_result run_binary(const std::string& binary, const std::string& dir,
                      const std::vector<std::string>& args, const std::string& stdin_text = "");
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
