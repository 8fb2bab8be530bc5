// The screen in an SDL2 window and the keyboard of that window.
//
// The framebuffer holds colour numbers; presenting expands them through the VGA palette
// into a streaming ARGB8888 texture, scaled by a whole factor with sharp pixels. The
// program never waits for the display and presents are never synchronised to vertical
// blanking; when frames reach the glass is the window thread's business (below, at
// ui_main): at most once a display refresh, at once when the program answers a key or
// stands still, and not at all while nothing changes.
#include "pc/platform.h"
#include "pc/sdl/sdl_window.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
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
constexpr int DEFAULT_REFRESH_HZ = 60;  // where the display does not say (Xvfb)
constexpr int DECORATION_ALLOWANCE = 32;  // a title bar above the window
constexpr uint64_t CURSOR_BLINK_US = 114000;  // the text cursor's half period: 8 frames at 70 Hz
constexpr uint64_t NEVER = UINT64_MAX;

// Why a frame was handed to the window, which decides how soon it may be presented
// (the window thread's loop says how); a frame that replaces one still waiting keeps the
// more urgent of the two.
enum frame_kind : int {
    FRAME_AT_REST = 0,  // the program stands still (waits) with this picture, or wrote text
    FRAME_ANSWER = 1,  // the first picture since the program took a key
    FRAME_ASKED = 2,  // the window asked for it: a refresh deadline came while the program ran
};

uint64_t monotonic_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_nsec) / 1000u;
}

struct window_video;
window_video* current = nullptr;

// The window lives on a thread of its own: SDL video starts there, and the window, its
// renderer, the event pump and every present happen there. The program's thread only
// hands it a copy of the framebuffer (when the window asked for one, when it has taken a
// key, or when it is about to stand still) and takes key codes from its queue; so a slow
// X server or a slow present never holds the sampling loop.
struct window_video final : video_device {
    options opts;

    // Shared between the two threads, under lock.
    std::mutex lock;
    std::condition_variable woken;  // calls done, keys arrived, calls and quit for the window
    uint8_t pending[PIXELS] = {};
    bool frame_pending = false;
    frame_kind pending_kind = FRAME_AT_REST;
    sdl::key_queue keys;
    void (*call_fn)(window_video&, void*) = nullptr;
    void* call_arg = nullptr;
    bool call_done = false;
    bool quit = false;
    bool ui_ready = false;
    bool sdl_ok = false;
    char failure[256] = {};
    // Set by the window's thread when a refresh deadline came while the program ran; the
    // program hands a frame over at its next key test or delay.
    std::atomic<bool> frame_due{true};
    std::atomic<unsigned> keys_available{0};
    std::atomic<bool> close_seen{false};
    std::atomic<bool> lost{false};  // the display went away: the window's thread leaves it alone
    // The program stands still (a wait for a key, a blocking read), so the window asks
    // for no frames; and the window's thread sleeps with no deadline of its own, so a
    // program that runs again must wake it. Each side writes one and reads the other.
    std::atomic<bool> program_still{false};
    std::atomic<bool> window_idle{false};
    wake_signal arrivals;  // raised for every key queued and when the window is closed
    // Under X11 the window's thread sleeps on its connection and on this descriptor,
    // which wake() writes to (x11_wait.cpp says why); with other drivers SDL's own wait
    // is woken by an event pushed to it.
    int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<bool> sleeps_on_x{false};

    // The program's thread only.
    std::thread ui;
    bool close_reported = false;
    bool shown = false;
    bool standing = false;  // between service(true) and resumed()
    bool wake_when_running = false;  // resumed() found the window's thread asleep
    bool answer_due = false;  // a key was taken since the last frame handed over
    enum class screen { none, text, graphics } mode = screen::none;
    bool text_failed = false;  // the text mode could not be shown: the terminal has the console
    bool display_reported = false;  // the one stderr line on a display that fails or goes

    // The window's thread only.
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 wake_event = 0;
    int x_fd = -1;  // the window's X connection, while the window is an X11 one
    bool visible = false;
    bool must_present = true;
    uint32_t argb[16];
    uint8_t frame[PIXELS] = {};
    uint8_t presented[PIXELS] = {};
    uint64_t refresh_us = 1000000 / DEFAULT_REFRESH_HZ;

    explicit window_video(const options& o) : opts(o) {
        for (int i = 0; i < 16; ++i) argb[i] = 0xFF000000u | vga_palette[i];
        current = this;
    }
    ~window_video() override {
        shutdown();
        if (wake_fd >= 0) ::close(wake_fd);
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

    // Wakes the window's thread wherever it sleeps: on its X connection, in SDL's event
    // wait, or on the condition while it has no window.
    void wake() {
        if (wake_fd >= 0) {
            const uint64_t one = 1;
            ssize_t written = write(wake_fd, &one, sizeof one);
            (void)written;  // the counter only saturates: it is read to zero at every wake
        }
        if (!sleeps_on_x.load() && wake_event) {
            SDL_Event ev{};
            ev.type = wake_event;
            SDL_PushEvent(&ev);
        }
        woken.notify_all();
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
        struct answer {
            bool known;
            SDL_DisplayMode desktop;
        } a{false, {}};
        call(
            [](window_video&, void* p) {
                answer& an = *static_cast<answer*>(p);
                an.known = SDL_GetDesktopDisplayMode(0, &an.desktop) == 0;
            },
            &a);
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
        struct answer {
            const char* failure;
        } a{nullptr};
        call([](window_video& v, void* p) { static_cast<answer*>(p)->failure = v.ui_open(); }, &a);
        if (a.failure) {
            report_no_display(a.failure);
            return a.failure;
        }
        shown = true;
        mode = screen::graphics;
        hand_off(FRAME_ASKED);  // the first picture goes out at once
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
        hand_off(FRAME_AT_REST);
    }

    // The console's first write opens the window in text mode.
    bool open_text() {
        if (text_failed) return false;
        text_failed = true;  // until the window shows
        if (!start_ui()) return false;  // the adapter test reports it
        struct answer {
            const char* failure;
        } a{nullptr};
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
        hand_off(FRAME_AT_REST);
    }

    // A key typed into the window while the text screen waits for it; the cursor blinks
    // meanwhile, as a VGA's does. The program stands still here (the blinks are its only
    // frames) until a key or the window's closing ends the question.
    int text_key(int timeout_ms) override {
        notice_close();
        if (mode != screen::text || lost.load()) return TEXT_KEY_NO_WINDOW;
        standing = true;
        program_still.store(true);
        const uint64_t deadline = monotonic_us() + uint64_t(timeout_ms) * 1000u;
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            if (!keys.empty()) {
                keys_available.fetch_sub(1, std::memory_order_release);
                uint8_t code = keys.pop();
                held.unlock();
                resumed();
                return code;
            }
            if (lost.load()) break;
            if (close_seen.load()) {
                held.unlock();
                resumed();
                return TEXT_KEY_CLOSED;
            }
            const uint64_t now = monotonic_us();
            held.unlock();
            hand_off(FRAME_AT_REST, (now / CURSOR_BLINK_US) % 2 == 0);
            held.lock();
            if (now >= deadline) return TEXT_KEY_NONE;
            const uint64_t next_blink = (now / CURSOR_BLINK_US + 1) * CURSOR_BLINK_US;
            woken.wait_for(held, std::chrono::microseconds((next_blink < deadline ? next_blink : deadline) - now));
        }
        held.unlock();
        resumed();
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

    // Gives the window the screen as it stands, unless it already has that picture (the
    // last frame handed over stays in pending, taken or not), and wakes the window's
    // thread for it.
    void hand_off(frame_kind kind, bool cursor_on = true) {
        answer_due = false;
        const uint8_t* fb = shown_frame(cursor_on);
        bool was_pending;
        {
            std::lock_guard<std::mutex> held(lock);
            if (std::memcmp(fb, pending, PIXELS) == 0) return;
            std::memcpy(pending, fb, PIXELS);
            was_pending = frame_pending;
            if (!was_pending || kind > pending_kind) pending_kind = kind;
            frame_pending = true;
        }
        if (!was_pending) wake();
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

    // Called at every key test and every 1-ms delay, where it costs two flag tests unless
    // a frame is due; and with waiting true before the program stands still, when what it
    // drew goes to the window at once. A blocking read with a key already queued does
    // not stand still: the frame that answers that key comes after it.
    void service(bool waiting) override {
        if (!shown) return;
        notice_close();
        if (waiting && !key_waiting()) {
            // Still before the hand-off, so the window that wakes for the frame knows it
            // need ask for no more.
            standing = true;
            program_still.store(true);
            frame_due.store(false, std::memory_order_relaxed);
            hand_off(answer_due ? FRAME_ANSWER : FRAME_AT_REST);
            return;
        }
        resumed();  // a key test or a delay: the program runs
        if (wake_when_running) {
            wake_when_running = false;
            wake();
        }
        if (frame_due.load(std::memory_order_relaxed)) {
            frame_due.store(false, std::memory_order_relaxed);
            hand_off(FRAME_ASKED);
        } else if (answer_due && !key_waiting()) {
            hand_off(FRAME_ANSWER);  // the key's codes are all taken: this is its answer
        }
    }

    // The program runs again: the window's thread resumes asking for frames once a
    // refresh, and is woken for it if it sleeps without a deadline, at the program's next
    // key test or delay (whatever is due at the end of a wait, a reading, comes first).
    void resumed() override {
        if (!standing) return;
        standing = false;
        program_still.store(false);
        if (window_idle.load()) wake_when_running = true;
    }

    bool key_waiting() { return keys_available.load(std::memory_order_acquire) > 0; }

    // A blocking read, asleep until a key comes. A window that was closed, or none at
    // all, answers with Esc so that the menus leave; the PC then steers the program out as
    // F10 does.
    uint8_t read_code() {
        std::unique_lock<std::mutex> held(lock);
        woken.wait(held, [this] { return !keys.empty() || close_seen.load() || !shown; });
        if (keys.empty()) return KEY_ESC;
        keys_available.fetch_sub(1, std::memory_order_release);
        answer_due = true;
        return keys.pop();
    }

    // ---- the window's side -----------------------------------------------------------

    void ui_main() {
        pthread_setname_np(pthread_self(), "quarlen-window");
        // This thread keeps the program's priority: a present must not wait behind the
        // sampling loop (or the rest of the machine) to keep the display's pace and to
        // answer a key within a refresh. The loop loses nothing it was promised: at the
        // fast pace its rate is whatever the machine leaves it, and at the slower paces
        // this thread sleeps whenever a reading is due, as the program waits for it.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the terminal owns the signals
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
        // One click on the close button is one close: without this SDL follows the
        // window's close event with a quit event, which would answer the question the
        // first close leads to.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        char why[sizeof failure];
        sdl::quiet_video_libraries();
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
        for (;;) {
            // Asleep until an event, a frame or a call comes, or until this thread's own
            // next deadline, if it has one: a frame held back, or the next refresh while
            // the program runs and the window shows.
            uint64_t wake_at = earliest_present();
            window_idle.store(true);
            if (visible && !program_still.load() && next_due_us < wake_at) wake_at = next_due_us;
            if (wake_at != NEVER) window_idle.store(false);
            wait_for_events(wake_at);
            window_idle.store(false);
            if (display_lost()) break;

            const uint64_t now = monotonic_us();
            if (visible && !program_still.load() && now >= next_due_us) {
                frame_due.store(true, std::memory_order_relaxed);
                next_due_us += refresh_us;
                if (next_due_us <= now) next_due_us = now + refresh_us;  // behind, or was idle
            }
            std::unique_lock<std::mutex> held(lock);
            take_pending();
            present_when_due(held, now >= earliest_present());
            if (call_fn) {
                // A call sees every event queued and every frame handed over before it
                // (the program's thread waits in the call, so no frame comes in between).
                held.unlock();
                SDL_Event ev;
                while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(ev);
                held.lock();
                take_pending();
                present_when_due(held, true);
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
            woken.wait(held, [this] { return call_fn != nullptr || quit; });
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
            x_fd = -1;  // and the program's wakes keep away from the server (sleeps_on_x stays)
        }
        lost.store(true);
        closed_by_user();
        return true;
    }

    // ---- when frames reach the glass ---------------------------------------------------
    //
    // - While the program runs, the window asks it for a frame once a display refresh, on
    //   absolute deadlines (each a refresh after the last; afresh from now only when one
    //   was missed), and presents what comes at once: at the fast pace, where the chart
    //   moves on every pass, that is the display's rate.
    // - The frame that answers a key goes out at once and the deadlines start again from
    //   it: a key never waits for the next deadline. Presents come more often than once
    //   a refresh only by these, one for each key.
    // - The frame a program leaves when it stands still (or a change of the text screen)
    //   goes out at once, or a refresh after the last present if that was sooner.
    // - While the program stands still and no frame is held back, this thread has no
    //   deadline: it sleeps until an event, a frame or a call comes.
    uint64_t next_due_us = 0;  // the next refresh deadline while the program runs
    uint64_t last_present_us = 0;
    bool holding = false;  // a frame taken from pending that may not be presented yet
    frame_kind holding_kind = FRAME_AT_REST;

    uint64_t earliest_present() const {
        if (!holding) return NEVER;
        switch (holding_kind) {
            case FRAME_ASKED:
            case FRAME_ANSWER: return 0;
            default: return last_present_us + refresh_us;
        }
    }

    // Sleeps until an event comes or the clock reaches wake_at, then handles every event
    // queued. Even with nothing due (NEVER) the sleep ends after a second: a connection
    // to the X server that dies meanwhile brings no event, and SDL's wait goes on waiting
    // on it, so only a wait that ends lets the loss be seen.
    void wait_for_events(uint64_t wake_at) {
        constexpr uint64_t LONGEST_SLEEP_MS = 1000;
        const uint64_t now = monotonic_us();
        uint64_t ms = LONGEST_SLEEP_MS;
        if (wake_at != NEVER) ms = wake_at <= now ? 0 : (wake_at - now + 999) / 1000;
        int timeout = int(ms < LONGEST_SLEEP_MS ? ms : LONGEST_SLEEP_MS);
        SDL_Event ev;
        if (x_fd >= 0) {
            // What SDL and Xlib already hold comes first; else asleep until the server
            // sends something, wake() writes or the time is up.
            SDL_PumpEvents();
            if (SDL_PeepEvents(&ev, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0 &&
                !sdl::x11_events_queued()) {
                pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
                poll(fds, 2, timeout);
            }
            uint64_t count;
            while (read(wake_fd, &count, sizeof count) > 0) {
            }
            SDL_PumpEvents();
            while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(ev);
            return;
        }
        if (!window) {
            // Without a window SDL's wait polls every millisecond; nothing but a call or
            // the end can come now, so wait for those.
            std::unique_lock<std::mutex> held(lock);
            woken.wait_for(held, std::chrono::milliseconds(timeout), [this] { return call_fn != nullptr || quit; });
            held.unlock();
            while (SDL_PollEvent(&ev)) handle(ev);
            return;
        }
        if (SDL_WaitEventTimeout(&ev, timeout)) {
            handle(ev);
            while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(ev);
        }
    }

    // Moves a frame handed over into this thread's copy; it keeps the more urgent kind
    // when it replaces one still held back.
    void take_pending() {
        if (!frame_pending) return;
        std::memcpy(frame, pending, PIXELS);
        if (!holding || pending_kind > holding_kind) holding_kind = pending_kind;
        holding = true;
        frame_pending = false;
    }

    // Presents the frame held back when due is true, else redraws the window if it asked
    // to be (exposed, resized).
    void present_when_due(std::unique_lock<std::mutex>& held, bool due) {
        const bool fresh = holding && due;
        const bool answer = fresh && holding_kind == FRAME_ANSWER;
        if (fresh) holding = false;
        if (!visible || !(fresh || must_present)) return;
        held.unlock();
        if (present()) {
            last_present_us = monotonic_us();
            if (answer) next_due_us = last_present_us + refresh_us;
        }
        held.lock();
    }

    // The display's refresh period, where the display says it.
    void update_refresh() {
        SDL_DisplayMode mode{};
        int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
        int hz = SDL_GetCurrentDisplayMode(index < 0 ? 0 : index, &mode) == 0 ? mode.refresh_rate : 0;
        if (hz < 24 || hz > 500) hz = DEFAULT_REFRESH_HZ;
        refresh_us = 1000000u / unsigned(hz);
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
            Uint32 flags =
                SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | (opts.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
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
            sdl::name_x11_window(window, window_title());
            x_fd = wake_fd >= 0 ? sdl::x11_connection_fd(window) : -1;
            sleeps_on_x.store(x_fd >= 0);
        }
        SDL_ShowWindow(window);
        SDL_RaiseWindow(window);
        SDL_StartTextInput();
        visible = true;
        must_present = true;
        update_refresh();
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
        x_fd = -1;
    }

    // Draws the frame into the window unless the window already shows it; true when it
    // drew.
    bool present() {
        if (!must_present && std::memcmp(frame, presented, PIXELS) == 0) return false;
        std::memcpy(presented, frame, PIXELS);
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return false;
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
        return true;
    }

    void queue_keys(const SDL_Event& ev) {
        std::lock_guard<std::mutex> held(lock);
        unsigned before = keys.count;
        if (ev.type == SDL_KEYDOWN) sdl::queue_key_press(ev.key, keys);
        else sdl::queue_text(ev.text.text, keys);
        if (keys.count != before) {
            keys_available.fetch_add(keys.count - before, std::memory_order_release);
            woken.notify_all();
            arrivals.raise();
        }
    }

    void closed_by_user() {
        close_seen.store(true);
        {
            std::lock_guard<std::mutex> held(lock);
            woken.notify_all();
        }
        arrivals.raise();
    }

    void handle(const SDL_Event& ev) {
        switch (ev.type) {
            case SDL_SYSWMEVENT: sdl::window_destroyed_by(ev); break;
            case SDL_QUIT: closed_by_user(); break;
            case SDL_WINDOWEVENT:
                switch (ev.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: closed_by_user(); break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED: must_present = true; break;
                    case SDL_WINDOWEVENT_DISPLAY_CHANGED: update_refresh(); break;
                    default: break;
                }
                break;
            case SDL_KEYDOWN:
            case SDL_TEXTINPUT:
                if (visible) queue_keys(ev);
                break;
            default: break;
        }
    }
};

struct window_keys final : key_source {
    bool waiting() override { return current && current->key_waiting(); }
    uint8_t read() override { return current ? current->read_code() : KEY_ESC; }
    wake_signal* arrivals() override { return current ? &current->arrivals : nullptr; }
};

}  // namespace

namespace sdl {
void on_window_thread(void (*fn)(SDL_Window*, SDL_Renderer*, void*), void* arg) {
    if (!current || !current->ui.joinable()) return;
    struct job {
        void (*fn)(SDL_Window*, SDL_Renderer*, void*);
        void* arg;
    } j{fn, arg};
    current->call(
        [](window_video& v, void* p) {
            job* jb = static_cast<job*>(p);
            jb->fn(v.window, v.renderer, jb->arg);
        },
        &j);
}
}  // namespace sdl

std::unique_ptr<video_device> make_window_video(const options& opts, std::string&) {
    return std::make_unique<window_video>(opts);
}

std::unique_ptr<key_source> make_window_keys() { return std::make_unique<window_keys>(); }

}  // namespace pc
