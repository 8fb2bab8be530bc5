/*
 * Opens libmosquitto while the program runs and fills a table of its function pointers, so callers
 * can use the library without being linked to it. The first successful call to load_mosquitto
 * opens the library, looks up each function by name through find and runs the library's
 * initialiser; later calls get the same table. The outcome is kept in function-local statics under
 * one mutex. A failure is kept too, so a later call repeats the stored reason instead of trying
 * again.
 */
#include "pc/mqtt/mosquitto_library.h"

#include <dlfcn.h>
#include <mutex>

namespace pc::mqtt {
namespace {

constexpr const char* LIBRARY = "libmosquitto.so.1";

// F is the type of the table's field, taken from mosquitto.h, so the untyped address from dlsym
// gets the signature the header declares.
template <typename F>
bool find(void* handle, const char* name, F& function, std::string& error) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    if (!function) error = std::string(LIBRARY) + " has no " + name + " (libmosquitto 2.0 or later is needed)";
    return function != nullptr;
}

}  // namespace

const mosquitto_library* load_mosquitto(std::string& error) {
    static std::mutex guard;
    static mosquitto_library library;
    static bool loaded = false;
    static std::string failure;
    std::lock_guard<std::mutex> lock(guard);
    if (loaded) return &library;
    if (!failure.empty()) {
        error = failure;
        return nullptr;
    }
    // The library stays loaded for the life of the process.
    void* handle = dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror hands its text over once and then clears it, so it is read a single time into
        // why.
        const char* why = dlerror();
        failure = std::string("--publish needs ") + LIBRARY +
                  " (Debian package libmosquitto1): " + (why ? why : "it cannot be loaded");
        error = failure;
        return nullptr;
    }
    mosquitto_library l{};
    // The && chain stops at the first missing name, and that name is the one the error reports.
    const bool all = find(handle, "mosquitto_lib_init", l.lib_init, failure) &&
                     find(handle, "mosquitto_new", l.create, failure) &&
                     find(handle, "mosquitto_destroy", l.destroy, failure) &&
                     find(handle, "mosquitto_username_pw_set", l.username_pw_set, failure) &&
                     find(handle, "mosquitto_will_set", l.will_set, failure) &&
                     find(handle, "mosquitto_int_option", l.int_option, failure) &&
                     find(handle, "mosquitto_tls_set", l.tls_set, failure) &&
                     find(handle, "mosquitto_connect", l.connect, failure) &&
                     find(handle, "mosquitto_disconnect", l.disconnect, failure) &&
                     find(handle, "mosquitto_publish", l.publish, failure) &&
                     find(handle, "mosquitto_loop_read", l.loop_read, failure) &&
                     find(handle, "mosquitto_loop_write", l.loop_write, failure) &&
                     find(handle, "mosquitto_loop_misc", l.loop_misc, failure) &&
                     find(handle, "mosquitto_socket", l.socket, failure) &&
                     find(handle, "mosquitto_want_write", l.want_write, failure) &&
                     find(handle, "mosquitto_connect_callback_set", l.connect_callback_set, failure) &&
                     find(handle, "mosquitto_disconnect_callback_set", l.disconnect_callback_set, failure) &&
                     find(handle, "mosquitto_publish_callback_set", l.publish_callback_set, failure) &&
                     find(handle, "mosquitto_log_callback_set", l.log_callback_set, failure) &&
                     find(handle, "mosquitto_strerror", l.strerror, failure) &&
                     find(handle, "mosquitto_connack_string", l.connack_string, failure);
    if (!all) {
        error = failure;
        return nullptr;
    }
    // The initialiser runs before the table is copied and loaded is set, so a table handed out
    // belongs to an initialised library.
    l.lib_init();
    library = l;
    loaded = true;
    return &library;
}

}  // namespace pc::mqtt
