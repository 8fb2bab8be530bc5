// The system libraries SDL loads say on stderr what they try: on a machine without a
// sound card ALSA writes eight lines of its configuration's evaluation at every start, and
// libwayland complains about XDG_RUNTIME_DIR when SDL looks for a Wayland compositor
// that cannot be there. Each library's own log hook is set to drop those words, and only
// where they can be nothing but noise; stderr itself stays open for every real error (the
// station's own lines, SDL's reasons that the station reports, Xlib's errors).
#include "pc/sdl/sdl_window.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>

namespace pc::sdl {
namespace {

// SDL_AUDIODRIVER / SDL_VIDEODRIVER name the drivers SDL may try; unset, it tries all.
bool driver_may_be_tried(const char* variable, const char* driver) {
    const char* list = std::getenv(variable);
    return !list || !*list || std::strstr(list, driver) != nullptr;
}

// ALSA's snd_lib_error_handler_t and libwayland's wl_log_func_t.
void drop_alsa_message(const char*, int, const char*, int, const char*, ...) {}
void drop_wayland_message(const char*, va_list) {}

bool exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

}  // namespace

void quiet_audio_libraries() {
    if (!driver_may_be_tried("SDL_AUDIODRIVER", "alsa")) return;
    // Kept loaded for the whole run, so the hook stays in force when SDL loads ALSA for
    // itself (it gets this same copy) and after SDL lets it go again.
    static void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return;
    using set_handler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
    if (auto set = reinterpret_cast<set_handler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(drop_alsa_message);
}

void quiet_video_libraries() {
    if (!driver_may_be_tried("SDL_VIDEODRIVER", "wayland")) return;
    // libwayland finds its compositor through XDG_RUNTIME_DIR, unless it is handed a
    // socket or an absolute path: without those no Wayland session can be reached, and
    // its one message is noise. With them it stays free to report real trouble.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if ((runtime && *runtime) || std::getenv("WAYLAND_SOCKET") || (display && display[0] == '/')) return;
    static void* wayland = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!wayland) return;
    using set_handler = void (*)(void (*)(const char*, va_list));
    if (auto set = reinterpret_cast<set_handler>(dlsym(wayland, "wl_log_set_handler_client")))
        set(drop_wayland_message);
}

bool sound_expected() {
    // A playback device of a sound card (pcmC0D0p and the like)...
    if (DIR* d = opendir("/dev/snd")) {
        bool playback = false;
        while (dirent* e = readdir(d)) {
            size_t n = std::strlen(e->d_name);
            if (n > 4 && std::strncmp(e->d_name, "pcmC", 4) == 0 && e->d_name[n - 1] == 'p') playback = true;
        }
        closedir(d);
        if (playback) return true;
    }
    // ...or a sound server to speak to.
    if (std::getenv("PULSE_SERVER")) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    const std::string dir = runtime;
    return exists(dir + "/pulse/native") || exists(dir + "/pipewire-0");
}

}  // namespace pc::sdl
