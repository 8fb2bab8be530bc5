// The screen in an SDL2 window and the keyboard of that window.
//
// The framebuffer holds colour numbers; presenting expands them through the VGA palette
// into a streaming ARGB8888 texture, scaled by a whole factor with sharp pixels. The
// program never waits for the display: frames go to the window at most 60 times a
// second while it runs and at every blocking key read, never synchronised to vertical
// blanking.
#include "pc/platform.h"
#include "pc/sdl/sdl_window.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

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

constexpr int PIXELS = PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT;
constexpr uint64_t FRAME_INTERVAL_US = 16667;  // at most 60 presents a second
constexpr int DECORATION_ALLOWANCE = 32;       // a title bar above the window

uint64_t monotonic_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_nsec) / 1000u;
}

struct window_video;
window_video* current = nullptr;

// The window lives on a thread of its own: SDL video starts there, and the window, its
// renderer, the event pump and every present happen there. The program's thread only
// hands it a copy of the framebuffer when a frame is due (set by this thread 60 times a
// second) or when the program waits, and takes key codes from its queue; so a slow X
// server or a slow present never holds the sampling loop.
struct window_video final : video_device {
    options opts;

    // Shared between the two threads, under lock.
    std::mutex lock;
    std::condition_variable woken;  // calls done, keys arrived
    uint8_t pending[PIXELS] = {};
    bool frame_pending = false;
    sdl::key_queue keys;
    void (*call_fn)(window_video&, void*) = nullptr;
    void* call_arg = nullptr;
    bool call_done = false;
    bool quit = false;
    bool ui_ready = false;
    bool sdl_ok = false;
    char failure[256] = {};
    std::atomic<bool> frame_due{true};
    std::atomic<unsigned> keys_available{0};
    std::atomic<bool> close_seen{false};

    // The program's thread only.
    std::thread ui;
    bool close_reported = false;
    bool shown = false;

    // The window's thread only.
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 wake_event = 0;
    bool visible = false;
    bool must_present = true;
    uint32_t argb[16];
    uint8_t frame[PIXELS] = {};
    uint8_t presented[PIXELS] = {};

    explicit window_video(const options& o) : opts(o) {
        for (int i = 0; i < 16; ++i) argb[i] = 0xFF000000u | vga_palette[i];
        current = this;
    }
    ~window_video() override {
        shutdown();
        if (current == this) current = nullptr;
    }

    // ---- the program's side ----------------------------------------------------------

    // SDL starts only when the program first asks about the adapter, so binding a window
    // PC never fails merely because no display is there.
    bool start_ui() {
        if (!ui.joinable()) {
            ui = std::thread([this] { ui_main(); });
            std::unique_lock<std::mutex> held(lock);
            woken.wait(held, [this] { return ui_ready; });
        }
        return sdl_ok;
    }

    void wake() {
        SDL_Event ev{};
        ev.type = wake_event;
        if (wake_event) SDL_PushEvent(&ev);
    }

    // Runs fn on the window's thread and waits for it.
    void call(void (*fn)(window_video&, void*), void* arg) {
        std::unique_lock<std::mutex> held(lock);
        call_fn = fn;
        call_arg = arg;
        call_done = false;
        held.unlock();
        wake();
        held.lock();
        woken.wait(held, [this] { return call_done; });
    }

    void detect(pc_adapter_kind* adapter, pc_video_mode* best_mode) override {
        if (!start_ui()) {
            *adapter = PC_ADAPTER_NONE;
            *best_mode = PC_MODE_NONE;
            return;
        }
        struct answer { bool fits; } a{false};
        call([](window_video&, void* p) {
            SDL_DisplayMode desktop{};
            static_cast<answer*>(p)->fits = SDL_GetDesktopDisplayMode(0, &desktop) == 0 &&
                                            desktop.w >= PC_SCREEN_WIDTH && desktop.h >= PC_SCREEN_HEIGHT;
        }, &a);
        *adapter = PC_ADAPTER_VGA;
        *best_mode = a.fits ? PC_MODE_640X480X16 : PC_MODE_OTHER;
    }

    const char* open() override {
        if (!start_ui()) return failure;
        struct answer { const char* failure; } a{nullptr};
        call([](window_video& v, void* p) { static_cast<answer*>(p)->failure = v.ui_open(); }, &a);
        if (a.failure) return a.failure;
        shown = true;
        hand_off(true);
        return nullptr;
    }

    void close() override {
        if (!shown) return;
        call([](window_video& v, void*) { v.ui_close(); }, nullptr);
        shown = false;
    }

    void shutdown() override {
        if (!ui.joinable()) return;
        {
            std::lock_guard<std::mutex> held(lock);
            quit = true;
        }
        wake();
        ui.join();
        shown = false;
        sdl::quit_sdl_if_unused();
    }

    // Gives the window the framebuffer as it stands, unless it already has that picture
    // (the last frame handed over stays in pending, taken or not). While the program
    // runs the window takes the frame at its next tick; only a waiting program wakes it
    // at once (a wake-up from the sampling loop would let the window thread run in its
    // place on the same processor).
    void hand_off(bool wake_now) {
        const uint8_t* fb = pc_framebuffer();
        bool was_pending;
        {
            std::lock_guard<std::mutex> held(lock);
            if (std::memcmp(fb, pending, PIXELS) == 0) return;
            std::memcpy(pending, fb, PIXELS);
            was_pending = frame_pending;
            frame_pending = true;
        }
        if (!was_pending && wake_now) wake();
    }

    void notice_close() {
        if (close_seen.load(std::memory_order_relaxed) && !close_reported) {
            close_reported = true;
            request_close();
        }
    }

    // Called at every key test and every 1-ms delay: cheap unless a frame is due.
    void service(bool waiting) override {
        if (!shown) return;
        notice_close();
        if (waiting) {
            frame_due.store(false, std::memory_order_relaxed);
            hand_off(true);
            sdl::speaker_service();
        } else if (frame_due.load(std::memory_order_relaxed)) {
            frame_due.store(false, std::memory_order_relaxed);
            hand_off(false);
            sdl::speaker_service();
        }
    }

    bool key_waiting() { return keys_available.load(std::memory_order_acquire) > 0; }

    // A blocking read. A window that was closed, or none at all, answers with Esc so that
    // the menus leave; the PC then steers the program out as F10 does.
    uint8_t read_code() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            if (!keys.empty()) {
                keys_available.fetch_sub(1, std::memory_order_release);
                return keys.pop();
            }
            if (close_seen.load() || !shown) return 27;
            woken.wait_for(held, std::chrono::milliseconds(10));
            held.unlock();
            sdl::speaker_service();  // a tone that sounds through the wait goes on
            held.lock();
        }
    }

    // ---- the window's side -----------------------------------------------------------

    void ui_main() {
        // The sampling loop comes first: where processors are scarce the window yields
        // to it rather than preempting it for every present (one thread's niceness).
        setpriority(PRIO_PROCESS, id_t(gettid()), 10);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the terminal owns the signals
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
        bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        {
            std::lock_guard<std::mutex> held(lock);
            if (!ok) std::snprintf(failure, sizeof failure, "no display: %s", SDL_GetError());
            else wake_event = SDL_RegisterEvents(1);
            sdl_ok = ok;
            ui_ready = true;
        }
        woken.notify_all();
        if (!ok) {
            // Calls can still come (open after a failed detect): answer them.
            std::unique_lock<std::mutex> held(lock);
            while (!quit) {
                if (call_fn) run_call(held);
                woken.wait_for(held, std::chrono::milliseconds(5));
            }
            SDL_TLSCleanup();  // SDL keeps per-thread data (its error text) for threads it did not start
            return;
        }
        uint64_t next_frame = monotonic_us();
        for (;;) {
            uint64_t now = monotonic_us();
            if (now >= next_frame) {
                frame_due.store(true, std::memory_order_relaxed);
                next_frame = now + FRAME_INTERVAL_US;
            }
            SDL_Event ev;
            if (SDL_WaitEventTimeout(&ev, int((next_frame - now + 999) / 1000))) {
                handle(ev);
                while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(ev);
            }
            std::unique_lock<std::mutex> held(lock);
            present_pending(held);
            if (call_fn) {
                // A call sees every event queued and every frame handed over before it
                // (the program's thread waits in the call, so no frame comes in between).
                held.unlock();
                while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(ev);
                held.lock();
                present_pending(held);
                run_call(held);
            }
            if (quit) break;
        }
        ui_destroy();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_TLSCleanup();
    }

    void present_pending(std::unique_lock<std::mutex>& held) {
        bool fresh = frame_pending;
        if (fresh) std::memcpy(frame, pending, PIXELS);
        frame_pending = false;
        held.unlock();
        if (visible && (fresh || must_present)) present();
        held.lock();
    }

    void run_call(std::unique_lock<std::mutex>& held) {
        auto fn = call_fn;
        void* arg = call_arg;
        call_fn = nullptr;
        held.unlock();
        fn(*this, arg);
        held.lock();
        call_done = true;
        woken.notify_all();
    }

    const char* ui_failure(const char* what) {
        std::snprintf(failure, sizeof failure, "%s: %s", what, SDL_GetError());
        return failure;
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

    const char* ui_open() {
        if (!window) {
            int n = window_scale();
            // Hidden until the renderer is made: a renderer may have SDL recreate the
            // window, and the desktop should only ever see the final one.
            Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE |
                           (opts.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            window = SDL_CreateWindow(window_title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      PC_SCREEN_WIDTH * n, PC_SCREEN_HEIGHT * n, flags);
            if (!window) return ui_failure("cannot create the window");
            // Never SDL_RENDERER_PRESENTVSYNC: a present must not wait for the screen.
            renderer = SDL_CreateRenderer(window, -1, 0);
            if (!renderer) {
                const char* why = ui_failure("cannot create a renderer");
                ui_destroy();
                return why;
            }
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        PC_SCREEN_WIDTH, PC_SCREEN_HEIGHT);
            if (!texture) {
                const char* why = ui_failure("cannot create the screen texture");
                ui_destroy();
                return why;
            }
            SDL_RenderSetLogicalSize(renderer, PC_SCREEN_WIDTH, PC_SCREEN_HEIGHT);
            SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
        }
        SDL_ShowWindow(window);
        SDL_RaiseWindow(window);
        SDL_StartTextInput();
        visible = true;
        must_present = true;
        return nullptr;
    }

    void ui_close() {
        if (!window) return;
        SDL_StopTextInput();
        SDL_HideWindow(window);
        visible = false;
        std::lock_guard<std::mutex> held(lock);
        keys.clear();
        keys_available.store(0);
    }

    void ui_destroy() {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        visible = false;
    }

    // Draws the frame into the window unless the window already shows it.
    void present() {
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

    void queue_keys(const SDL_Event& ev) {
        std::lock_guard<std::mutex> held(lock);
        unsigned before = keys.count;
        if (ev.type == SDL_KEYDOWN) sdl::queue_key_press(ev.key, keys);
        else sdl::queue_text(ev.text.text, keys);
        if (keys.count != before) {
            keys_available.fetch_add(keys.count - before, std::memory_order_release);
            woken.notify_all();
        }
    }

    void closed_by_user() {
        close_seen.store(true);
        std::lock_guard<std::mutex> held(lock);
        woken.notify_all();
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
            case SDL_TEXTINPUT:
                if (visible) queue_keys(ev);
                break;
            default:
                break;
        }
    }
};

struct window_keys final : key_source {
    bool waiting() override { return current && current->key_waiting(); }
    uint8_t read() override { return current ? current->read_code() : 27; }
};

}  // namespace

namespace sdl {
void on_window_thread(void (*fn)(SDL_Window*, SDL_Renderer*, void*), void* arg) {
    if (!current || !current->ui.joinable()) return;
    struct job {
        void (*fn)(SDL_Window*, SDL_Renderer*, void*);
        void* arg;
    } j{fn, arg};
    current->call([](window_video& v, void* p) {
        job* jb = static_cast<job*>(p);
        jb->fn(v.window, v.renderer, jb->arg);
    }, &j);
}
}  // namespace sdl

std::unique_ptr<video_device> make_window_video(const options& opts, std::string&) {
    return std::make_unique<window_video>(opts);
}

std::unique_ptr<key_source> make_window_keys() { return std::make_unique<window_keys>(); }

}  // namespace pc
