// The F3 loader on a headless PC. The first five bytes set the acquisition mode,
// sample_index and playback_length the load meets; the rest is the recording file. The
// loader must keep the recording's bounds and the buffer must hold the file's bytes (or,
// for a file it refuses as too long, the recording it had); a PLAYBACK that goes on
// afterwards stays inside the buffer.
#include "acquisition/sampling.h"
#include "display/surface.h"
#include "pc/platform.h"
#include "recording/sample_file.h"
#include "shell/app_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct typed_keys final : pc::key_source {
    std::vector<uint8_t> codes;
    size_t next = 0;
    bool waiting() override { return next < codes.size(); }
    uint8_t read() override {
        if (next >= codes.size()) std::abort();  // the dialog wanted more keys than it takes
        return codes[next++];
    }
};

typed_keys* keys = nullptr;
char folder[] = "/tmp/quarlen-fuzz-XXXXXX";

// The working folder goes when the fuzzer ends.
void remove_folder() {
    if (chdir("/") == 0) {
        const std::string file = std::string(folder) + "/rec";
        unlink(file.c_str());
        rmdir(folder);
    }
}

void start() {
    static bool started = false;
    if (started) return;
    started = true;
    if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
    std::atexit(remove_folder);
    pc::options o;
    o.video = "headless";
    o.keys_text = " ";
    o.lpt1 = "none";
    o.lpt2 = "none";
    o.printer = "file:/dev/null";
    o.date = "2001-05-07";
    std::string error;
    if (!pc::bind(o, error)) std::abort();
    auto k = std::make_unique<typed_keys>();
    keys = k.get();
    pc::set_keys(std::move(k));
    reset_app_state();
    open_graphics();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    start();
    const int mode = data[0] % 3;  // idle, RECORD, PLAYBACK
    app_state.recording = mode == 1;
    app_state.playing = mode == 2;
    app_state.sample_index = static_cast<int16_t>((data[1] | data[2] << 8) % (SAMPLE_CAPACITY + 1));
    app_state.playback_length = static_cast<int16_t>((data[3] | data[4] << 8) % (SAMPLE_CAPACITY + 1));
    app_state.chart_x = 267;
    const int16_t old_length = app_state.playback_length;
    const int16_t old_index = app_state.sample_index;
    const uint8_t* bytes = data + 5;
    const size_t length = size - 5;

    std::FILE* f = std::fopen("rec", "wb");
    if (!f || std::fwrite(bytes, 1, length, f) != length || std::fclose(f) != 0) std::abort();
    keys->codes = {'r', 'e', 'c', 13, 'x'};  // the name, then the key after the message
    keys->next = 0;
    static int16_t before[SAMPLE_CAPACITY];
    std::memcpy(before, app_state.samples, sizeof before);
    load_samples();
    if (keys->next != keys->codes.size()) std::abort();

    if (length > SAMPLE_CAPACITY) {
        if (std::memcmp(before, app_state.samples, sizeof before) != 0) std::abort();
    } else {
        for (size_t i = 0; i < SAMPLE_CAPACITY; ++i)
            if (app_state.samples[i] != (i < length ? bytes[i] : 0)) std::abort();
    }
    if (app_state.playback_length != (length <= SAMPLE_CAPACITY ? int16_t(length) : old_length)) std::abort();
    if (app_state.sample_index != old_index || app_state.recording != (mode == 1) || app_state.playing != (mode == 2))
        std::abort();

    for (int pass = 0; pass < 4 && app_state.playing; ++pass) {
        sample_tick();
        if (app_state.sample_index < 0 || app_state.sample_index > SAMPLE_CAPACITY) std::abort();
        if (app_state.value < 0 || app_state.value > 255) std::abort();
    }
    return 0;
}
