// The few PC services a key script uses, for the fuzz target: a clock that jumps ahead
// (a script may wait a year), a screen that is never written and an end that returns
// to the fuzzer instead of ending the process.
#include "key_script_pc.h"

#include "pc/platform.h"

namespace {

uint64_t virtual_us = 0;
uint64_t step_us = 1000;

struct jumping_clock final : pc::clock_source {
    uint64_t now_us() override { return virtual_us; }
    void wait_ms(unsigned) override {
        virtual_us += step_us;
        if (step_us < (uint64_t(1) << 50)) step_us *= 2;
    }
    void port_access() override { ++virtual_us; }
};

struct no_video final : pc::video_device {
    void detect(pc_adapter_kind*, pc_video_mode*) override {}
    const char* open() override { return nullptr; }
    void close() override {}
    void service(bool) override {}
};

jumping_clock the_clock;
no_video the_video;
uint8_t frame[PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT];

}  // namespace

int fuzz_shots = 0;

void fuzz_clock_settle() { step_us = 1000; }

namespace pc {

uint64_t now_us() { return virtual_us; }
clock_source& clock() { return the_clock; }
video_device& video() { return the_video; }

bool check_screenshot_path(const std::string& path, std::string& error) {
    if (path.empty()) error = "the screenshot needs a file name";
    return !path.empty();
}

bool write_screenshot(const std::string&, const uint8_t*) {
    ++fuzz_shots;
    return true;
}

const uint8_t* shown_frame(bool) { return frame; }

}  // namespace pc

uint8_t* pc_framebuffer() { return frame; }

void pc_end_program(int status) { throw script_ended{status}; }
