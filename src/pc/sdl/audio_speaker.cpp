// The PC speaker as an SDL audio square wave. The device is opened without a callback;
// a tone queues a precomputed wave of whole periods and keeps the queue fed while it
// sounds, and silence is an empty queue. Where no audio device opens there is no
// speaker and every tone is silent.
#include "pc/platform.h"
#include "pc/sdl/sdl_window.h"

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
constexpr int WAVE_CAPACITY = RATE + RATE / 10;   // the longest wave: one period of 1 Hz
constexpr uint32_t QUEUE_LOW_BYTES = RATE / 5 * 2; // top up below 200 ms of sound

struct audio_speaker;
audio_speaker* active = nullptr;

struct audio_speaker final : speaker_device {
    SDL_AudioDeviceID device = 0;
    bool subsystem = false;
    bool sounding = false;
    unsigned wave_hz = 0;
    int wave_length = 0;
    int16_t wave[WAVE_CAPACITY];

    audio_speaker() {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
        subsystem = true;
        SDL_AudioSpec want{};
        want.freq = RATE;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;  // about 12 ms: a tone starts and stops promptly
        want.callback = nullptr;
        SDL_AudioSpec have{};
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts for us
        if (device == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            subsystem = false;
            return;
        }
        SDL_PauseAudioDevice(device, 0);
        active = this;
    }

    ~audio_speaker() override {
        if (active == this) active = nullptr;
        if (device) SDL_CloseAudioDevice(device);
        if (subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl::quit_sdl_if_unused();
    }

    void top_up() {
        if (!device || !sounding || wave_length == 0) return;
        const uint32_t bytes = uint32_t(wave_length) * sizeof(int16_t);
        while (SDL_GetQueuedAudioSize(device) < QUEUE_LOW_BYTES) {
            if (SDL_QueueAudio(device, wave, bytes) != 0) return;
        }
    }

    void tone(unsigned hz) override {
        if (!device) return;
        if (hz == 0) {
            off();
            return;
        }
        if (hz != wave_hz) {
            wave_length = sdl::fill_square_wave(hz, RATE, AMPLITUDE, wave, WAVE_CAPACITY);
            wave_hz = hz;
        }
        SDL_ClearQueuedAudio(device);
        sounding = true;
        top_up();
    }

    void off() override {
        sounding = false;
        if (device) SDL_ClearQueuedAudio(device);
    }
};

}  // namespace

namespace sdl {
void quit_sdl_if_unused() {
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}
void speaker_service() {
    if (active) active->top_up();
}
uint32_t speaker_queued_bytes() {
    return active && active->device ? SDL_GetQueuedAudioSize(active->device) : 0;
}
}  // namespace sdl

std::unique_ptr<speaker_device> make_audio_speaker() { return std::make_unique<audio_speaker>(); }

}  // namespace pc
