#include "support/mosquitto_broker.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test {
namespace {

// Makes a real connection and drops it at once, so the broker sees a client that sends nothing.
bool accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// The result is a wait status, so only the comparison with 0 is meaningful. The command passes
// through a shell, and the callers do their own quoting.
int run_quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace

int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, which lets the kernel choose one; getsockname then tells which.
    // After the close another process may take it.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    const int port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Ports that nothing listens on, all different: each is held until all are chosen.
std::vector<int> free_ports(int n) {
    std::vector<int> sockets, ports;
    for (int i = 0; i < n; ++i) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        sockets.push_back(s);
        ports.push_back(ntohs(a.sin_port));
    }
    for (int s : sockets) close(s);
    return ports;
}

void mosquitto_broker::write_config() {
    // Run as root, mosquitto drops to the user named here; as anyone else it stays who it is.
    const passwd* me = getpwuid(geteuid());
    const std::vector<int> ports = free_ports(3);
    // clang-format off
    std::string config = "per_listener_settings true\n"
                         "persistence true\n"
                         "persistence_location " + dir.path + "/\n"
                         "log_dest file " + dir.file("broker.log") + "\n"
                         "user " + std::string(me ? me->pw_name : "root") + "\n";
    // clang-format on
    port = ports[0];
    // Under per_listener_settings the access lines apply to the listener named before them, so
    // each block must stay together and in this order.
    config += "listener " + std::to_string(port) + " 127.0.0.1\nallow_anonymous true\n";
    if (with_auth) {
        auth_port = ports[1];
        config += "listener " + std::to_string(auth_port) + " 127.0.0.1\nallow_anonymous false\npassword_file " +
                  dir.file("passwd") + "\n";
    }
    if (with_tls) {
        tls_port = ports[2];
        config += "listener " + std::to_string(tls_port) + " 127.0.0.1\nallow_anonymous true\ncafile " + ca_file +
                  "\ncertfile " + dir.file("server.crt") + "\nkeyfile " + dir.file("server.key") + "\n";
    }
    test::write_file(dir.file("mosquitto.conf"), config);
}

// A failed preparation step still lets the configuration be written; the error it leaves stops
// launch() later.
mosquitto_broker::mosquitto_broker(bool auth, bool tls) : with_auth(auth), with_tls(tls) {
    if (with_auth) {
        const std::string passwd_file = dir.file("passwd");
        if (run_quiet("mosquitto_passwd -b -c '" + passwd_file + "' " + USER + " '" + PASSWORD + "'") != 0)
            error = "mosquitto_passwd failed";
        chmod(passwd_file.c_str(), 0600);
    }
    if (with_tls) {
        // A CA and a server certificate for this run only.
        ca_file = dir.file("ca.crt");
        const std::string d = dir.path;
        // -nodes leaves the private keys unencrypted, so nothing asks for a passphrase.
        const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
        test::write_file(d + "/server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        // Each step needs the files of the one before: the CA, then the server's key and request,
        // then the signature. The chain stops at the first failure.
        const bool made =
            run_quiet("openssl req -x509 " + key + " -keyout " + d + "/ca.key -out " + ca_file +
                      " -days 2 -subj /CN=quarlen-test-ca -addext basicConstraints=critical,CA:TRUE") == 0 &&
            run_quiet("openssl req " + key + " -keyout " + d + "/server.key -out " + d +
                      "/server.csr -subj /CN=localhost") == 0 &&
            run_quiet("openssl x509 -req -in " + d + "/server.csr -CA " + ca_file + " -CAkey " + d +
                      "/ca.key -CAcreateserial -days 2 -extfile " + d + "/server.ext -out " + d + "/server.crt") == 0;
        if (!made) error = "openssl could not make the test certificates";
    }
    write_config();
}

mosquitto_broker::~mosquitto_broker() {
    if (pid > 0) {
        // A process halted by pause() keeps SIGTERM pending, so without SIGCONT the waitpid in
        // stop() would never return.
        kill(pid, SIGCONT);
        stop();
    }
}

unanswered_port::unanswered_port(int port_wanted) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port_wanted));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // With port_wanted 0 the kernel picks the port. getsockname writes it into a, which both
    // connects below use as their target.
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 0) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        error = "no listener";
        return;
    }
    port = ntohs(a.sin_port);
    // A backlog of 0 holds one connection; it is never accepted.
    filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        error = "the filling connection failed";
        return;
    }
    // The next connect must be left waiting, neither accepted nor refused.
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int rc = connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pollfd p{probe, POLLOUT, 0};
    // Only a connect still in progress after 200 ms counts as unanswered. Success or refusal would
    // make poll return 1.
    if (rc == 0 || errno != EINPROGRESS || poll(&p, 1, 200) != 0)
        error = "this kernel answers a connect to a full accept queue";
    // Closing the probe also ends its pending connect, so connect_waiting() does not mistake it
    // for one made by the code under test.
    close(probe);
}

bool unanswered_port::connect_waiting() const {
    std::FILE* f = std::fopen("/proc/net/tcp", "r");
    if (!f) return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
        unsigned remote_port = 0, state = 0;
        // The ports in this table are hexadecimal, so 8080 appears as 1F90. The heading line does
        // not fit the pattern and is passed over. Only the remote port is compared, not the
        // address.
        if (std::sscanf(line, " %*u: %*x:%*x %*x:%x %x", &remote_port, &state) == 2)
            found = state == 2 /* SYN_SENT */ && int(remote_port) == port;
    }
    std::fclose(f);
    return found;
}

unanswered_port::~unanswered_port() {
    if (filler >= 0) close(filler);
    if (listener >= 0) close(listener);
}

bool mosquitto_broker::start() {
    // Another test may take a chosen port first: the first start picks new ones then.
    for (int attempt = 0;; ++attempt) {
        if (launch()) return true;
        // At most five attempts are made, and only a port already in use leads to another. Once
        // the broker has run, its ports are kept, because clients may hold on to them.
        if (started_once || attempt == 4 || error.find("Address already in use") == std::string::npos) return false;
        // launch() returns at once while error holds text, so it must be emptied before the next
        // attempt.
        error.clear();
        write_config();
    }
}

bool mosquitto_broker::launch() {
    if (!error.empty()) return false;
    const std::string conf = dir.file("mosquitto.conf"), out = dir.file("broker.out");
    // Emptying both logs keeps an earlier attempt's "Address already in use" out of the error text
    // that start() searches. On a first launch the files do not exist yet and the calls simply
    // fail.
    truncate(out.c_str(), 0);
    truncate(dir.file("broker.log").c_str(), 0);
    pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execlp("mosquitto", "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // The child has been reaped, so its number may be reused; forgetting it keeps stop()
            // and the destructor from signalling another process.
            pid = -1;
            error = "mosquitto ended at start: " + read_file(out) + read_file(dir.file("broker.log"));
            return false;
        }
        // A port of 0 means that listener was not configured. The others must all accept, since
        // they may open at different moments.
        if (accepts(port) && (auth_port == 0 || accepts(auth_port)) && (tls_port == 0 || accepts(tls_port))) {
            started_once = true;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The process is still running here and pid is kept, so the destructor can end it.
    error = "mosquitto did not open its ports";
    return false;
}

void mosquitto_broker::stop() {
    // This makes a second stop() harmless and keeps -1 away from kill, where it would address
    // every process the user may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    // Waiting for the end means the old process has released its ports before a following start().
    waitpid(pid, &status, 0);
    pid = -1;
}

void mosquitto_broker::pause() {
    // The kernel still completes connections for a stopped process while its queue has room, so
    // clients may connect but get no answer from the broker.
    if (pid > 0) kill(pid, SIGSTOP);
}

void mosquitto_broker::resume() {
    if (pid > 0) kill(pid, SIGCONT);
}

}  // namespace test
