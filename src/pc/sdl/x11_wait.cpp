// What the window's thread sleeps on under X11: the connection's descriptor, beside a
// descriptor of its own that the program's thread writes to wake it. SDL's own wake-up
// (an event pushed from another thread) sends a message through a second connection to
// the X server, so the program's thread would speak X, and a server that went away would
// end the process there, where no guard catches it; waking through a descriptor of our
// own needs no server at all and costs a write instead of a round trip.
#include "pc/sdl/sdl_window.h"

#include <SDL_syswm.h>

namespace pc::sdl {

namespace {
Display* watched = nullptr;  // the window's connection; the window's thread only
}  // namespace

int x11_connection_fd(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        watched = nullptr;
        return -1;
    }
    watched = info.info.x11.display;
    return ConnectionNumber(watched);
}

bool x11_events_queued() { return watched && XEventsQueued(watched, QueuedAfterFlush) > 0; }

}  // namespace pc::sdl
