// A private mosquitto for the publishing tests and benchmarks: its own configuration in a
// temporary folder, free loopback ports, never the system's service.
#pragma once

#include "support/headless_pc.h"

#include <string>
#include <sys/types.h>

namespace test {

struct mosquitto_broker {
    // Listeners: port (anonymous), and when asked for, auth_port (user USER with password
    // PASSWORD from a mosquitto_passwd file) and tls_port (a certificate for 127.0.0.1
    // and localhost signed by a CA made with openssl now, its certificate in ca_file).
    static constexpr const char* USER = "station";
    static constexpr const char* PASSWORD = "right horse battery";
    int port = 0, auth_port = 0, tls_port = 0;
    std::string ca_file;
    temp_dir dir;
    pid_t pid = -1;

    explicit mosquitto_broker(bool with_auth = false, bool with_tls = false);
    ~mosquitto_broker();
    // Starts it (again, on the same ports and with the sessions it saved) and waits until
    // it accepts connections. False, with the reason in error, when it does not.
    bool start();
    // SIGTERM and wait: it saves its sessions and ends.
    void stop();
    void pause();  // SIGSTOP: connections stay open, nothing is answered
    void resume();  // SIGCONT
    std::string error;

private:
    void write_config();
    bool launch();
    bool with_auth, with_tls;
    bool started_once = false;
};

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
int free_port();

// A port on 127.0.0.1 where a connect neither succeeds nor fails while this lives: a
// listener with a full accept queue, so the kernel drops every further SYN (a host that
// has vanished from the network, as a client sees it). When it goes, the waiting connects
// are refused at their next SYN.
struct unanswered_port {
    int port = 0;
    std::string error;  // set when connects here are not left waiting
    explicit unanswered_port(int port_wanted = 0);  // 0: any free port
    // Whether a connect to the port is waiting now (a socket of this machine in SYN_SENT).
    bool connect_waiting() const;
    ~unanswered_port();
    unanswered_port(const unanswered_port&) = delete;
    unanswered_port& operator=(const unanswered_port&) = delete;

private:
    int listener = -1, filler = -1;
};

}  // namespace test
