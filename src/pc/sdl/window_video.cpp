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
        if (mods & KMOD_ALT) return SCAN_ALT_F1 + n;
        if (mods & KMOD_CTRL) return SCAN_CTRL_F1 + n;
        if (mods & KMOD_SHIFT) return SCAN_SHIFT_F1 + n;
        return SCAN_F1 + n;
    }
    switch (key) {
        case SDLK_UP: return SCAN_UP;
        case SDLK_DOWN: return SCAN_DOWN;
        case SDLK_LEFT: return SCAN_LEFT;
        case SDLK_RIGHT: return SCAN_RIGHT;
        case SDLK_HOME: return SCAN_HOME;
        case SDLK_END: return SCAN_END;
        case SDLK_PAGEUP: return SCAN_PGUP;
        case SDLK_PAGEDOWN: return SCAN_PGDN;
        case SDLK_INSERT: return SCAN_INS;
        case SDLK_DELETE: return SCAN_DEL;
        default: break;
    }
    if (mods & KMOD_NUM) return -1;  // the keypad types digits: they come as text
    switch (key) {
        case SDLK_KP_8: return SCAN_UP;
        case SDLK_KP_2: return SCAN_DOWN;
        case SDLK_KP_4: return SCAN_LEFT;
        case SDLK_KP_6: return SCAN_RIGHT;
        case SDLK_KP_7: return SCAN_HOME;
        case SDLK_KP_1: return SCAN_END;
        case SDLK_KP_9: return SCAN_PGUP;
        case SDLK_KP_3: return SCAN_PGDN;
        case SDLK_KP_0: return SCAN_INS;
        case SDLK_KP_PERIOD: return SCAN_DEL;
        default: return -1;
    }
}

int plain_key_code(SDL_Keycode key) {
    switch (key) {
        case SDLK_ESCAPE: return KEY_ESC;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return KEY_ENTER;
        case SDLK_BACKSPACE: return KEY_BACKSPACE;
        case SDLK_TAB: return KEY_TAB;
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

void queue_text(const char* utf8, key_queue& queue) {
    const size_t size = std::strlen(utf8);
    for (size_t i = 0; i < size;) {
        uint32_t cp = 0;
        const int length = utf8_decode(utf8 + i, size - i, cp);
        if (length == 0) {  // malformed: dropped a byte at a time
            ++i;
            continue;
        }
        i += size_t(length);
        if (cp < 0x20 || cp == 0x7F) continue;  // control keys come as key presses
        int code = unicode_to_mazovia(cp);
        // Code 0 would start an extended key: never let typed text produce it.
        if (code > 0 && code <= 0xFF) queue.push(uint8_t(code));
    }
}

}  // namespace sdl

namespace {

constexpr int PIXELS = PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT;
constexpr uint64_t FRAME_INTERVAL_US = 16667;  // at most 60 presents a second
constexpr int DECORATION_ALLOWANCE = 32;       // a title bar above the window
constexpr uint64_t CURSOR_BLINK_US = 114000;   // the text cursor's half period: 8 frames at 70 Hz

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
    std::atomic<bool> lost{false};  // the display went away: the window's thread leaves it alone

    // The program's thread only.
    std::thread ui;
    bool close_reported = false;
    bool shown = false;
    enum class screen { none, text, graphics } mode = screen::none;
    bool text_failed = false;        // the text mode could not be shown: the terminal has the console
    bool display_reported = false;   // the one stderr line on a display that fails or goes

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

    // Every way video fails to start says why on stderr, once.
    void report_no_display(const char* why) {
        if (display_reported) return;
        display_reported = true;
        std::fprintf(stderr, "quarlen: no display: %s\n", why);
    }

    void detect(pc_adapter_kind* adapter, pc_video_mode* best_mode) override {
        if (!start_ui()) {
            report_no_display(failure);
            *adapter = PC_ADAPTER_NONE;
            *best_mode = PC_MODE_NONE;
            return;
        }
        struct answer { bool known; SDL_DisplayMode desktop; } a{false, {}};
        call([](window_video&, void* p) {
            answer& an = *static_cast<answer*>(p);
            an.known = SDL_GetDesktopDisplayMode(0, &an.desktop) == 0;
        }, &a);
        const bool fits = a.known && a.desktop.w >= PC_SCREEN_WIDTH && a.desktop.h >= PC_SCREEN_HEIGHT;
        if (!a.known) {
            report_no_display(("the desktop's size is unknown: " + std::string(SDL_GetError())).c_str());
        } else if (!fits) {
            char why[96];
            std::snprintf(why, sizeof why, "the desktop is %dx%d, smaller than %dx%d", a.desktop.w, a.desktop.h,
                          PC_SCREEN_WIDTH, PC_SCREEN_HEIGHT);
            report_no_display(why);
        }
        *adapter = PC_ADAPTER_VGA;
        *best_mode = fits ? PC_MODE_640X480X16 : PC_MODE_OTHER;
    }

    const char* open() override {
        if (!start_ui()) {
            report_no_display(failure);
            return failure;
        }
        struct answer { const char* failure; } a{nullptr};
        call([](window_video& v, void* p) { static_cast<answer*>(p)->failure = v.ui_open(); }, &a);
        if (a.failure) {
            report_no_display(a.failure);
            return a.failure;
        }
        shown = true;
        mode = screen::graphics;
        hand_off(true);
        return nullptr;
    }

    // Graphics closed: the same window shows the text screen. A close that steered the
    // program out of graphics has done its work; a new one answers the question there.
    void close() override {
        if (mode != screen::graphics) return;
        mode = screen::text;
        close_seen.store(false);
        close_reported = false;
        {
            std::lock_guard<std::mutex> held(lock);
            keys.clear();
            keys_available.store(0);
        }
        hand_off(true);
    }

    // The console's first write opens the window in text mode.
    bool open_text() {
        if (text_failed) return false;
        text_failed = true;  // until the window shows
        if (!start_ui()) return false;  // the adapter test reports it
        struct answer { const char* failure; } a{nullptr};
        call([](window_video& v, void* p) { static_cast<answer*>(p)->failure = v.ui_open(); }, &a);
        if (a.failure) {
            report_no_display(a.failure);
            return false;
        }
        text_failed = false;
        shown = true;
        mode = screen::text;
        return true;
    }

    bool connection_lost() override { return lost.load() && sdl::connection_lost(); }

    void text_changed() override {
        if (mode == screen::graphics || lost.load()) return;
        if (mode == screen::none && !open_text()) return;
        hand_off(true);
    }

    // A key typed into the window while the text screen waits for it; the cursor blinks
    // meanwhile, as a VGA's does.
    int text_key(int timeout_ms) override {
        notice_close();
        if (mode != screen::text || lost.load()) return TEXT_KEY_NO_WINDOW;
        const uint64_t deadline = monotonic_us() + uint64_t(timeout_ms) * 1000u;
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            if (!keys.empty()) {
                keys_available.fetch_sub(1, std::memory_order_release);
                return keys.pop();
            }
            if (lost.load()) break;
            if (close_seen.load()) return TEXT_KEY_CLOSED;
            const uint64_t now = monotonic_us();
            held.unlock();
            hand_off(true, (now / CURSOR_BLINK_US) % 2 == 0);
            sdl::speaker_service();
            held.lock();
            if (now >= deadline) return TEXT_KEY_NONE;
            const uint64_t next_blink = (now / CURSOR_BLINK_US + 1) * CURSOR_BLINK_US;
            woken.wait_for(held, std::chrono::microseconds((next_blink < deadline ? next_blink : deadline) - now));
        }
        held.unlock();
        notice_close();
        return TEXT_KEY_NO_WINDOW;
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
    void hand_off(bool wake_now, bool cursor_on = true) {
        const uint8_t* fb = shown_frame(cursor_on);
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
            if (lost.load()) {
                std::lock_guard<std::mutex> held(lock);
                std::fprintf(stderr, "quarlen: lost the display: %s\n", failure);
            }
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
            if (close_seen.load() || !shown) return KEY_ESC;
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
        // One click on the close button is one close: without this SDL follows the
        // window's close event with a quit event, which would answer the question the
        // first close leads to.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        char why[sizeof failure];
        bool ok = sdl::start_video(why, sizeof why);
        {
            std::lock_guard<std::mutex> held(lock);
            if (!ok) std::memcpy(failure, why, sizeof failure);
            else wake_event = SDL_RegisterEvents(1);
            sdl_ok = ok;
            ui_ready = true;
        }
        woken.notify_all();
        if (!ok) {
            answer_calls_until_quit();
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
            if (display_lost()) break;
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
        if (lost.load()) {
            // Nothing more goes to a display that is gone (SDL's teardown would talk to
            // it): the window's thread answers calls until the program ends.
            answer_calls_until_quit();
            SDL_TLSCleanup();
            return;
        }
        ui_destroy();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_TLSCleanup();
    }

    // Without a display, calls can still come (an open after a failed adapter test, a
    // test's look at the window): they are answered with no window.
    void answer_calls_until_quit() {
        std::unique_lock<std::mutex> held(lock);
        while (!quit) {
            if (call_fn) run_call(held);
            woken.wait_for(held, std::chrono::milliseconds(5));
        }
    }

    // The X server went away or another program destroyed the window: noted once, and
    // taken by the program as the window closing.
    bool display_lost() {
        if (lost.load()) return true;
        const char* why = sdl::display_loss();
        if (!why) return false;
        {
            std::lock_guard<std::mutex> held(lock);
            std::snprintf(failure, sizeof failure, "%s", why);
            visible = false;
            window = nullptr;  // never touched again
            renderer = nullptr;
            texture = nullptr;
        }
        lost.store(true);
        closed_by_user();
        return true;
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
    const char* ui_failure_text(const char* what) {
        std::snprintf(failure, sizeof failure, "%s", what);
        return failure;
    }

    // The scale asked for, or the largest whole factor that fits the desktop; a scale
    // asked for that does not fit is lowered to that, with a note.
    int window_scale() const {
        SDL_Rect room{};
        if (SDL_GetDisplayUsableBounds(0, &room) != 0) {
            SDL_DisplayMode desktop{};
            if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return opts.scale > 0 ? opts.scale : 1;
            room.w = desktop.w;
            room.h = desktop.h;
        }
        int by_width = room.w / PC_SCREEN_WIDTH;
        int by_height = (room.h - DECORATION_ALLOWANCE) / PC_SCREEN_HEIGHT;
        int n = by_width < by_height ? by_width : by_height;
        if (n < 1) n = 1;
        if (opts.scale > 0 && (opts.scale <= n || opts.fullscreen)) return opts.scale;
        if (opts.scale > n)
            std::fprintf(stderr, "quarlen: --scale %d does not fit the desktop (%dx%d free); using %d\n", opts.scale,
                         room.w, room.h, n);
        return n;
    }

    const char* ui_open() {
        if (lost.load()) return ui_failure_text("the display was lost");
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
            // Never smaller than the screen it shows: a smaller window would crop it.
            SDL_SetWindowMinimumSize(window, PC_SCREEN_WIDTH, PC_SCREEN_HEIGHT);
            sdl::set_station_icon(window);
            sdl::forget_display_loss();
            sdl::guard_x11(window);
        }
        SDL_ShowWindow(window);
        SDL_RaiseWindow(window);
        SDL_StartTextInput();
        visible = true;
        must_present = true;
        return nullptr;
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
            case SDL_SYSWMEVENT:
                sdl::window_destroyed_by(ev);
                break;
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
    uint8_t read() override { return current ? current->read_code() : KEY_ESC; }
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
