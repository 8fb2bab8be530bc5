// The PC speaker as an SDL audio square wave. An audio device is open only while a tone
// sounds: tone() opens it with a callback that plays a precomputed wave of whole periods
// round and round, off() pauses it, silent at once, and has a short-lived thread close it
// (closing waits for SDL's audio thread to end, some tens of milliseconds the program
// should not stand still for). So no audio thread runs between tones (SDL's device thread
// goes on waking about 90 times a second even for a paused device). At start one
// device is opened and closed again to learn whether there is a speaker; where none
// opens, every tone is silent, and stderr says why only on a machine that has a sound
// card or a sound server (without either, silence is what is expected).
#include "pc/platform.h"
#include "pc/sdl/sdl_window.h"

#include <cstdio>
#include <thread>

namespace pc {
namespace sdl {

int fill_square_wave(unsigned hz, int rate, int16_t amplitude, int16_t* out, int capacity) {
    if (hz == 0 || rate <= 0 || capacity <= 0) return 0;
    unsigned nyquist = unsigned(rate / 2);
    if (hz > nyquist) hz = nyquist;
    // A tenth of a second of whole periods, so that the wave repeats without a seam.
    uint64_t periods = (hz + 5) / 10 ? (hz + 5) / 10 : 1;
    uint64_t length = (periods * uint64_t(rate) + hz / 2) / hz;
    while (length > uint64_t(capacity) && periods > 1) {
        --periods;
        length = (periods * uint64_t(rate) + hz / 2) / hz;
    }
    if (length > uint64_t(capacity)) length = uint64_t(capacity);
    if (length == 0) length = 1;
    for (uint64_t i = 0; i < length; ++i) {
        // Half period number (2 * i * periods / length): even halves high, odd low.
        out[i] = ((2 * i * periods) / length) % 2 == 0 ? amplitude : int16_t(-amplitude);
    }
    return int(length);
}

}  // namespace sdl

namespace {

constexpr int RATE = 44100;
constexpr int16_t AMPLITUDE = 6000;
constexpr int WAVE_CAPACITY = RATE + RATE / 10;  // the longest wave: one period of 1 Hz

struct audio_speaker;
audio_speaker* active = nullptr;

struct audio_speaker final : speaker_device {
    bool subsystem = false;
    SDL_AudioDeviceID device = 0;  // open while a tone sounds
    std::thread closing;  // closes the last tone's device
    // The wave the callback plays, from position on. The callback runs on SDL's audio
    // thread: the wave changes only while no device is open, or under the device's lock.
    unsigned wave_hz = 0;
    int wave_length = 0;
    int position = 0;
    int16_t wave[WAVE_CAPACITY];

    audio_speaker() {
        sdl::quiet_audio_libraries();
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            report_silence();
            return;
        }
        subsystem = true;
        SDL_AudioDeviceID probe = open_device();
        if (probe == 0) {
            report_silence();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            subsystem = false;
            return;
        }
        SDL_CloseAudioDevice(probe);
        active = this;
    }

    ~audio_speaker() override {
        if (active == this) active = nullptr;
        finish_closing();
        if (device) SDL_CloseAudioDevice(device);
        if (subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl::quit_sdl_if_unused();
    }

    static void report_silence() {
        if (sdl::sound_expected()) std::fprintf(stderr, "quarlen: no sound: %s\n", SDL_GetError());
    }

    static void SDLCALL play(void* self, Uint8* stream, int bytes) {
        audio_speaker& s = *static_cast<audio_speaker*>(self);
        int16_t* out = reinterpret_cast<int16_t*>(stream);
        for (int i = 0, n = bytes / int(sizeof(int16_t)); i < n; ++i) {
            out[i] = s.wave[s.position];
            if (++s.position >= s.wave_length) s.position = 0;
        }
    }

    // A paused device playing this speaker's wave, or 0.
    SDL_AudioDeviceID open_device() {
        SDL_AudioSpec want{};
        want.freq = RATE;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;  // about 12 ms: a tone starts and stops promptly
        want.callback = play;
        want.userdata = this;
        return SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);  // SDL converts for us
    }

    void tone(unsigned hz) override {
        if (!subsystem) return;
        if (hz == 0) {
            off();
            return;
        }
        if (device) SDL_LockAudioDevice(device);
        if (hz != wave_hz) {
            wave_length = sdl::fill_square_wave(hz, RATE, AMPLITUDE, wave, WAVE_CAPACITY);
            wave_hz = hz;
        }
        position = 0;
        if (device) {
            SDL_UnlockAudioDevice(device);
            return;
        }
        finish_closing();  // one device at a time
        device = open_device();
        if (device) SDL_PauseAudioDevice(device, 0);
    }

    void off() override {
        if (!device) return;
        SDL_PauseAudioDevice(device, 1);
        finish_closing();
        closing = std::thread([d = device] {
            SDL_CloseAudioDevice(d);
            SDL_TLSCleanup();  // SDL keeps per-thread data for threads it did not start
        });
        device = 0;
    }

    void finish_closing() {
        if (closing.joinable()) closing.join();
    }
};

}  // namespace

namespace sdl {
void quit_sdl_if_unused() {
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}
bool speaker_present() { return active != nullptr; }
bool speaker_streaming() { return active && active->device != 0; }
void speaker_settle() {
    if (active) active->finish_closing();
}
}  // namespace sdl

std::unique_ptr<speaker_device> make_audio_speaker() { return std::make_unique<audio_speaker>(); }

}  // namespace pc
