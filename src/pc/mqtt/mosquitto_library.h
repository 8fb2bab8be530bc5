// libmosquitto, loaded at run time: a station without --publish never needs it installed.
#pragma once

#include <mosquitto.h>

#include <string>

namespace pc::mqtt {

// The functions of libmosquitto the publisher uses, as loaded from libmosquitto.so.1.
struct mosquitto_library {
    decltype(&::mosquitto_lib_init) lib_init;
    decltype(&::mosquitto_new) create;
    decltype(&::mosquitto_destroy) destroy;
    decltype(&::mosquitto_username_pw_set) username_pw_set;
    decltype(&::mosquitto_will_set) will_set;
    decltype(&::mosquitto_int_option) int_option;
    decltype(&::mosquitto_tls_set) tls_set;
    decltype(&::mosquitto_connect) connect;
    decltype(&::mosquitto_disconnect) disconnect;
    decltype(&::mosquitto_publish) publish;
    decltype(&::mosquitto_loop_read) loop_read;
    decltype(&::mosquitto_loop_write) loop_write;
    decltype(&::mosquitto_loop_misc) loop_misc;
    decltype(&::mosquitto_socket) socket;
    decltype(&::mosquitto_want_write) want_write;
    decltype(&::mosquitto_connect_callback_set) connect_callback_set;
    decltype(&::mosquitto_disconnect_callback_set) disconnect_callback_set;
    decltype(&::mosquitto_publish_callback_set) publish_callback_set;
    decltype(&::mosquitto_log_callback_set) log_callback_set;
    decltype(&::mosquitto_strerror) strerror;
    decltype(&::mosquitto_connack_string) connack_string;
};

// Loads the library once (and initialises it); later calls return the same table. Null,
// with the reason in error, when it cannot be loaded.
const mosquitto_library* load_mosquitto(std::string& error);

}  // namespace pc::mqtt
