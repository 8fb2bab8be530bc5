// Which SDL video driver the window takes. Only drivers that put a window or a picture
// where a person sees it are tried on their own (x11, wayland, kmsdrm and the like): SDL
// would otherwise fall back to its offscreen driver on a machine without a display, and
// the station would run with no screen at all. The offscreen and dummy drivers serve
// only when the user names them in SDL_VIDEODRIVER, as SDL's own setting is honoured
// whatever it names.
#include "pc/sdl/sdl_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace pc::sdl {

namespace {

bool invisible_driver(const char* name) {
    return SDL_strcasecmp(name, "offscreen") == 0 || SDL_strcasecmp(name, "dummy") == 0 ||
           SDL_strcasecmp(name, "evdev") == 0;
}

// SDL's reason, kept to printable text (some drivers leave a garbled message).
std::string sdl_reason(const char* driver) {
    std::string why;
    for (const char* p = SDL_GetError(); p && *p; ++p)
        if (*p >= 0x20 && *p < 0x7F) why += *p;
    if (why.size() < 3) why = std::string(driver) + " not available";
    return why;
}

// Why a driver is not worth asking, or empty. The Wayland client library complains on
// stderr when it has no compositor to talk to; asking it only when a compositor's socket
// is there keeps those lines away.
std::string not_worth_trying(const char* driver) {
    if (SDL_strcasecmp(driver, "wayland") == 0) {
        const char* display = std::getenv("WAYLAND_DISPLAY");
        std::string socket = display && *display ? display : "wayland-0";
        if (socket[0] != '/') {
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            if (!runtime || !*runtime) return "wayland not available (no XDG_RUNTIME_DIR for a compositor's socket)";
            socket = std::string(runtime) + "/" + socket;
        }
        struct stat st {};
        if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
            return "wayland not available (no compositor at " + socket + ")";
    }
    return "";
}

std::string with_hint(const char* driver, std::string why) {
    if (SDL_strcasecmp(driver, "x11") == 0) {
        const char* display = std::getenv("DISPLAY");
        why +=
            display && *display ? std::string(" (DISPLAY ") + display + " does not answer)" : " (DISPLAY is not set)";
    }
    return why;
}

}  // namespace

bool start_video(char* failure, size_t size) {
    const char* named = std::getenv("SDL_VIDEODRIVER");
    if (named && *named) {
        SDL_ClearError();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        std::snprintf(failure, size, "%s", with_hint(named, sdl_reason(named)).c_str());
        return false;
    }
    std::string reasons;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        if (!driver || invisible_driver(driver)) continue;
        std::string why = not_worth_trying(driver);
        if (why.empty()) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
            SDL_ClearError();
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
            why = with_hint(driver, sdl_reason(driver));
        }
        if (!reasons.empty()) reasons += "; ";
        reasons += why;
    }
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (reasons.empty()) reasons = "this SDL has no driver that shows a window";
    std::snprintf(failure, size, "%s", reasons.c_str());
    return false;
}

}  // namespace pc::sdl
