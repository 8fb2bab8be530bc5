// The screen in an SDL2 window and the keyboard of that window.
//
// The framebuffer holds colour numbers; presenting expands them through the VGA palette
// into a streaming ARGB8888 texture, scaled by a whole factor with sharp pixels. The
// program never waits for the display: presents happen at most 60 times a second while
// it runs and at every blocking key read, never synchronised to vertical blanking, and
// events are pumped at most once a millisecond.
#include "pc/platform.h"
#include "pc/sdl/sdl_window.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace pc {
namespace sdl {

int extended_scan_code(SDL_Keycode key, uint16_t mods) {
    if (key >= SDLK_F1 && key <= SDLK_F10) {
        int n = int(key - SDLK_F1);
        if (mods & KMOD_ALT) return 104 + n;
        if (mods & KMOD_CTRL) return 94 + n;
        if (mods & KMOD_SHIFT) return 84 + n;
        return 59 + n;
    }
    switch (key) {
        case SDLK_UP: return 72;
        case SDLK_DOWN: return 80;
        case SDLK_LEFT: return 75;
        case SDLK_RIGHT: return 77;
        case SDLK_HOME: return 71;
        case SDLK_END: return 79;
        case SDLK_PAGEUP: return 73;
        case SDLK_PAGEDOWN: return 81;
        case SDLK_INSERT: return 82;
        case SDLK_DELETE: return 83;
        default: break;
    }
    if (mods & KMOD_NUM) return -1;  // the keypad types digits: they come as text
    switch (key) {
        case SDLK_KP_8: return 72;
        case SDLK_KP_2: return 80;
        case SDLK_KP_4: return 75;
        case SDLK_KP_6: return 77;
        case SDLK_KP_7: return 71;
        case SDLK_KP_1: return 79;
        case SDLK_KP_9: return 73;
        case SDLK_KP_3: return 81;
        case SDLK_KP_0: return 82;
        case SDLK_KP_PERIOD: return 83;
        default: return -1;
    }
}

int plain_key_code(SDL_Keycode key) {
    switch (key) {
        case SDLK_ESCAPE: return 27;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return 13;
        case SDLK_BACKSPACE: return 8;
        case SDLK_TAB: return 9;
        default: return -1;
    }
}

void queue_key_press(const SDL_KeyboardEvent& key, key_queue& queue) {
    int scan = extended_scan_code(key.keysym.sym, key.keysym.mod);
    if (scan >= 0) {
        queue.push_extended(uint8_t(scan));
        return;
    }
    int code = plain_key_code(key.keysym.sym);
    if (code >= 0) queue.push(uint8_t(code));
}

namespace {
// One code point from UTF-8 at s; advances s. Returns -1 for a malformed sequence
// (s then stands after the bytes that were looked at).
long next_code_point(const unsigned char*& s) {
    unsigned char lead = *s++;
    if (lead < 0x80) return lead;
    int extra;
    long cp;
    if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; }
    else return -1;
    for (int i = 0; i < extra; ++i) {
        if ((*s & 0xC0) != 0x80) return -1;  // stops at the terminating zero as well
        cp = (cp << 6) | (*s++ & 0x3F);
    }
    static constexpr long smallest[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return cp;
}
}  // namespace

void queue_text(const char* utf8, key_queue& queue) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
        long cp = next_code_point(s);
        if (cp < 0x20 || cp == 0x7F) continue;  // control keys come as key presses
        int code = unicode_to_mazovia(uint32_t(cp));
        // Code 0 would start an extended key: never let typed text produce it.
        if (code > 0 && code <= 0xFF) queue.push(uint8_t(code));
    }
}

}  // namespace sdl

namespace {

constexpr uint64_t PUMP_INTERVAL_US = 1000;
constexpr uint64_t PRESENT_INTERVAL_US = 16667;  // 60 a second
constexpr int DECORATION_ALLOWANCE = 32;          // a title bar above the window
constexpr int PIXELS = PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT;

uint64_t monotonic_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_nsec) / 1000u;
}

struct window_video;
window_video* current = nullptr;

struct window_video final : video_device {
    options opts;
    bool sdl_ready = false;
    bool sdl_failed = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool shown = false;
    bool must_present = true;  // the window lost its picture (exposed, resized)
    bool close_seen = false;
    uint64_t last_pump_us = 0;
    uint64_t last_present_us = 0;
    sdl::key_queue keys;
    uint32_t argb[16];
    uint8_t presented[PIXELS];
    char failure[256] = {};

    explicit window_video(const options& o) : opts(o) {
        for (int i = 0; i < 16; ++i) argb[i] = 0xFF000000u | vga_palette[i];
        current = this;
    }
    ~window_video() override {
        shutdown();
        if (current == this) current = nullptr;
    }

    const char* remember_failure(const char* what) {
        std::snprintf(failure, sizeof failure, "%s: %s", what, SDL_GetError());
        return failure;
    }

    // SDL video starts only when the program first asks about the adapter, so binding
    // a window PC never fails merely because no display is there.
    bool start_sdl() {
        if (sdl_ready) return true;
        if (sdl_failed) return false;
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the terminal owns the signals
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            remember_failure("no display");
            sdl_failed = true;
            return false;
        }
        sdl_ready = true;
        return true;
    }

    void detect(pc_adapter_kind* adapter, pc_video_mode* best_mode) override {
        if (!start_sdl()) {
            *adapter = PC_ADAPTER_NONE;
            *best_mode = PC_MODE_NONE;
            return;
        }
        *adapter = PC_ADAPTER_VGA;
        SDL_DisplayMode desktop{};
        bool fits = SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w >= PC_SCREEN_WIDTH &&
                    desktop.h >= PC_SCREEN_HEIGHT;
        *best_mode = fits ? PC_MODE_640X480X16 : PC_MODE_OTHER;
    }

    int window_scale() const {
        if (opts.scale > 0) return opts.scale;
        SDL_Rect room{};
        if (SDL_GetDisplayUsableBounds(0, &room) != 0) {
            SDL_DisplayMode desktop{};
            if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return 1;
            room.w = desktop.w;
            room.h = desktop.h;
        }
        int by_width = room.w / PC_SCREEN_WIDTH;
        int by_height = (room.h - DECORATION_ALLOWANCE) / PC_SCREEN_HEIGHT;
        int n = by_width < by_height ? by_width : by_height;
        return n < 1 ? 1 : n;
    }

    const char* open() override {
        if (!start_sdl()) return failure;
        if (!window) {
            int n = window_scale();
            Uint32 flags = SDL_WINDOW_RESIZABLE | (opts.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            window = SDL_CreateWindow("QUARLEN", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      PC_SCREEN_WIDTH * n, PC_SCREEN_HEIGHT * n, flags);
            if (!window) return remember_failure("cannot create the window");
            // Never SDL_RENDERER_PRESENTVSYNC: a present must not hold the sampling loop.
            renderer = SDL_CreateRenderer(window, -1, 0);
            if (!renderer) {
                const char* why = remember_failure("cannot create a renderer");
                destroy();
                return why;
            }
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        PC_SCREEN_WIDTH, PC_SCREEN_HEIGHT);
            if (!texture) {
                const char* why = remember_failure("cannot create the screen texture");
                destroy();
                return why;
            }
            SDL_RenderSetLogicalSize(renderer, PC_SCREEN_WIDTH, PC_SCREEN_HEIGHT);
            SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
        } else {
            SDL_ShowWindow(window);
            SDL_RaiseWindow(window);
        }
        SDL_StartTextInput();
        shown = true;
        must_present = true;
        present();
        return nullptr;
    }

    void close() override {
        if (!window) return;
        SDL_StopTextInput();
        SDL_HideWindow(window);
        shown = false;
    }

    void destroy() {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        shown = false;
    }

    void shutdown() override {
        destroy();
        if (sdl_ready) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        sdl_ready = false;
    }

    // Draws the framebuffer into the window unless the window already shows it.
    void present() {
        const uint8_t* frame = pc_framebuffer();
        if (!must_present && std::memcmp(frame, presented, PIXELS) == 0) return;
        std::memcpy(presented, frame, PIXELS);
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
        for (int y = 0; y < PC_SCREEN_HEIGHT; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            const uint8_t* src = frame + y * PC_SCREEN_WIDTH;
            for (int x = 0; x < PC_SCREEN_WIDTH; ++x) row[x] = argb[src[x] & 15];
        }
        SDL_UnlockTexture(texture);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        must_present = false;
    }

    void handle(const SDL_Event& ev) {
        switch (ev.type) {
            case SDL_QUIT:
                closed_by_user();
                break;
            case SDL_WINDOWEVENT:
                switch (ev.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: closed_by_user(); break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED: must_present = true; break;
                    default: break;
                }
                break;
            case SDL_KEYDOWN:
                if (shown) sdl::queue_key_press(ev.key, keys);
                break;
            case SDL_TEXTINPUT:
                if (shown) sdl::queue_text(ev.text.text, keys);
                break;
            default:
                break;
        }
    }

    void closed_by_user() {
        close_seen = true;
        request_close();
    }

    void pump() {
        SDL_PumpEvents();
        SDL_Event ev;
        while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(ev);
        sdl::speaker_service();
    }

    void service(bool waiting) override {
        if (!sdl_ready) return;
        uint64_t now = monotonic_us();
        if (waiting || now - last_pump_us >= PUMP_INTERVAL_US) {
            pump();
            last_pump_us = now;
        }
        if (shown && (waiting || now - last_present_us >= PRESENT_INTERVAL_US)) {
            present();
            last_present_us = now;
        }
    }

    // A blocking read: sleeps on the event queue, keeping the picture and a tone alive.
    uint8_t wait_for_code() {
        for (;;) {
            if (!keys.empty()) return keys.pop();
            // A window that was closed, or none at all, answers every read with Esc so that
            // the menus leave; the PC then steers the program out as F10 does.
            if (close_seen || !shown) return 27;
            SDL_Event ev;
            if (SDL_WaitEventTimeout(&ev, 10)) {
                handle(ev);
                while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(ev);
            }
            sdl::speaker_service();
            if (shown && must_present) present();
        }
    }
};

struct window_keys final : key_source {
    bool waiting() override { return current && !current->keys.empty(); }
    uint8_t read() override { return current ? current->wait_for_code() : 27; }
};

}  // namespace

namespace sdl {
SDL_Window* current_window() { return current ? current->window : nullptr; }
SDL_Renderer* current_renderer() { return current ? current->renderer : nullptr; }
}  // namespace sdl

std::unique_ptr<video_device> make_window_video(const options& opts, std::string&) {
    return std::make_unique<window_video>(opts);
}

std::unique_ptr<key_source> make_window_keys() { return std::make_unique<window_keys>(); }

}  // namespace pc
