// The inside of the SDL2 backend: what the window, its keyboard and the speaker share.
// Only files below src/pc/sdl/ and the backend's own tests include this header.
#pragma once

#include "pc/codes.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::sdl {

// Key codes as the DOS keyboard delivers them, waiting to be read. Fixed size: when it
// is full a new key is dropped (the BIOS buffer does the same), and an extended key's
// two codes go in together or not at all.
struct key_queue {
    static constexpr unsigned SIZE = 256;
    uint8_t codes[SIZE] = {};
    unsigned head = 0;  // next to read
    unsigned count = 0;

    bool empty() const { return count == 0; }
    bool push(uint8_t code) {
        if (count == SIZE) return false;
        codes[(head + count++) % SIZE] = code;
        return true;
    }
    bool push_extended(uint8_t scan) {
        if (count + 2 > SIZE) return false;
        push(KEY_EXTENDED);
        return push(scan);
    }
    uint8_t pop() {
        uint8_t c = codes[head];
        head = (head + 1) % SIZE;
        --count;
        return c;
    }
    void clear() { head = count = 0; }
};

// The DOS scan code of an extended key (0 then this code), or -1. Function keys with
// Shift, Ctrl or Alt give the codes the PC keyboard gives them (84.., 94.., 104..);
// the keypad's keys count as arrows and the like while Num Lock is off.
int extended_scan_code(SDL_Keycode key, uint16_t mods);
// The one-code keys that come as key presses rather than text: Esc, Enter, Backspace,
// Tab. -1 for every other key.
int plain_key_code(SDL_Keycode key);
// Queues the keys of one key press (printable keys are ignored: they come as text).
void queue_key_press(const SDL_KeyboardEvent& key, key_queue& queue);
// Queues the characters of a text input event as Mazovia codes; characters without a
// code, control characters and malformed UTF-8 are dropped.
void queue_text(const char* utf8, key_queue& queue);

// Runs fn on the window's thread with its window and renderer (null before the window
// opens) and waits for it; nothing happens without a window video (tests read back
// pixels and look at the window with it).
void on_window_thread(void (*fn)(SDL_Window*, SDL_Renderer*, void*), void* arg);

// Ends SDL once neither the window nor the speaker uses it (releases what SDL keeps
// process-wide, such as its D-Bus connection).
void quit_sdl_if_unused();

// A square wave of a whole number of periods, about a tenth of a second long, for a
// tone of hz at rate samples per second; returns the number of samples written.
int fill_square_wave(unsigned hz, int rate, int16_t amplitude, int16_t* out, int capacity);
// Whether the speaker found an audio device at start, and whether it has one open now
// (only while a tone sounds).
bool speaker_present();
bool speaker_streaming();
// Waits until the device of the last tone is closed (tests).
void speaker_settle();

// Sets the log hooks of the libraries SDL loads so that what they print while SDL tries
// its drivers stays off stderr where it can only be noise (library_noise.cpp): the audio
// ones before SDL's audio starts, the video ones before its video starts.
void quiet_audio_libraries();
void quiet_video_libraries();
// Whether this machine has a sound card's playback device or a sound server, so that
// finding no audio device is worth a line on stderr.
bool sound_expected();

// Starts SDL's video with a driver that shows a window a person can see, or with the one
// SDL_VIDEODRIVER names. False with the reason (each driver's) in failure.
bool start_video(char* failure, size_t size);

// Guards against a lost X server and a window destroyed by another program (nothing for
// other drivers); after either, display_loss() says which, and the window's thread must
// leave the display alone. window_destroyed_by looks at each event for the window's end.
void guard_x11(SDL_Window* window);
// Under X11, names the window as desktops read it: the UTF-8 title as _NET_WM_NAME, and
// WM_NAME in Latin-1 for older readers (an em dash as "-"). SDL, in the station's "C"
// locale, would set a WM_NAME that garbles what is not ASCII, and no _NET_WM_NAME.
void name_x11_window(SDL_Window* window, const std::string& title);
// The descriptor of the window's X connection for a thread to sleep on (-1 for other
// drivers), and whether Xlib already holds events the descriptor will not announce (it
// flushes what is still to be sent, too). The window's thread only.
int x11_connection_fd(SDL_Window* window);
bool x11_events_queued();
bool window_destroyed_by(const SDL_Event& ev);
const char* display_loss();  // nullptr while the display is there
bool connection_lost();  // the loss was the X server's connection
void forget_display_loss();  // a new window, a new display

// The station's icon (packaging/quarlen.svg drawn at its own size), ARGB, row major.
constexpr int STATION_ICON_SIZE = 64;
void draw_station_icon(uint32_t* pixels);
void set_station_icon(SDL_Window* window);

}  // namespace pc::sdl
