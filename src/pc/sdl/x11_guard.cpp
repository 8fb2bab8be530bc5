// A lost X server or a window destroyed by another program must end the run as closing
// the window does. Xlib's own handlers instead print and call exit() on the window's
// thread, in the middle of whatever the program is doing (its destructors then run
// under the program's feet: a crash, an abort or a hang). Here the handlers only note
// what happened; Xlib then marks a dead connection as such and every later call returns
// at once, and the window's thread stops using the display.
#include "pc/sdl/sdl_window.h"

#include "pc/text.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <atomic>
#include <cstring>
#include <string>

namespace pc::sdl {

namespace {

std::atomic<int> loss{0};  // 0 none, else what was lost
constexpr int LOST_CONNECTION = 1;
constexpr int LOST_WINDOW = 2;
std::atomic<unsigned long> guarded_window{0};
bool handlers_installed = false;

void note(int what) {
    int none = 0;
    loss.compare_exchange_strong(none, what);
}

// Protocol errors: one about the station's window means another program destroyed it;
// any other is of no consequence to the station and is ignored (Xlib's default would
// end the process).
int on_error(Display*, XErrorEvent* e) {
    const unsigned long window = guarded_window.load();
    if (window != 0 && e->resourceid == window) note(LOST_WINDOW);
    return 0;
}

int on_io_error(Display*) {
    note(LOST_CONNECTION);
    return 0;
}

void on_io_exit(Display*, void*) { note(LOST_CONNECTION); }

}  // namespace

void guard_x11(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    guarded_window.store(info.info.x11.window);
    XSetIOErrorExitHandler(info.info.x11.display, on_io_exit, nullptr);
    if (!handlers_installed) {
        XSetErrorHandler(on_error);
        XSetIOErrorHandler(on_io_error);
        handlers_installed = true;
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void name_x11_window(SDL_Window* window, const std::string& title) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    std::string latin1;
    for (size_t i = 0; i < title.size();) {
        uint32_t cp = '?';
        const int length = utf8_decode(title.data() + i, title.size() - i, cp);
        i += length > 0 ? size_t(length) : 1;
        latin1 += cp == 0x2014 ? '-' : cp < 0x100 ? char(cp) : '?';
    }
    const auto bytes = [](const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); };
    const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_NAME", False), utf8_string, 8,
                    PropModeReplace, bytes(title), int(title.size()));
    XChangeProperty(display, info.info.x11.window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes(latin1),
                    int(latin1.size()));
    XFlush(display);
}

bool window_destroyed_by(const SDL_Event& ev) {
    if (ev.type != SDL_SYSWMEVENT || !ev.syswm.msg || ev.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = ev.syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && x.xdestroywindow.window == guarded_window.load()) note(LOST_WINDOW);
    return loss.load() != 0;
}

const char* display_loss() {
    switch (loss.load()) {
        case LOST_CONNECTION: return "the connection to the X server was lost";
        case LOST_WINDOW: return "another program destroyed the window";
        default: return nullptr;
    }
}

bool connection_lost() { return loss.load() == LOST_CONNECTION; }

void forget_display_loss() {
    loss.store(0);
    guarded_window.store(0);
}

}  // namespace pc::sdl
