// A CUPS scheduler of the test's own and printers for it to print on: cupsd runs from a
// temporary folder with its own configuration, spool and logs, listens only on a Unix
// socket there and takes no password; queues print through the system's socket backend
// to listeners of the test on 127.0.0.1.
#pragma once

#include "support/headless_pc.h"

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace test {

class private_cupsd {
public:
    private_cupsd();  // starts it; ready() says whether it answers
    ~private_cupsd();
    private_cupsd(const private_cupsd&) = delete;
    private_cupsd& operator=(const private_cupsd&) = delete;

    bool ready() const { return ready_; }
    const std::string& problem() const { return problem_; }
    const std::string& socket_path() const { return socket_; }
    // Runs a CUPS command (lpadmin, cupsdisable, ipptool ...) against this server; its
    // exit status, with stdout and stderr in output.
    int command(const std::vector<std::string>& args, std::string* output = nullptr) const;
    // Stops the scheduler (SIGTERM, then SIGKILL after 5 s).
    void stop();
    std::string error_log() const;
    // The jobs of a queue (job-name, job-state keyword), oldest first, asked with ipptool.
    std::vector<std::pair<std::string, std::string>> jobs(const std::string& queue) const;

private:
    std::string dir_;
    std::string socket_;
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string problem_;
};

// Points libcups of this process and of the programs it starts at a server; the
// variable is put back as it was.
class cups_server_env {
public:
    explicit cups_server_env(const std::string& server);
    ~cups_server_env();

private:
    bool had_ = false;
    std::string old_;
};

// A printer on a TCP port of 127.0.0.1: each connection's bytes, taken to its end. One
// that never accepts leaves every connection in the kernel's queue, unread; one that
// resets closes every connection at once with a reset, as a printer that fails.
enum class listener_mode { takes, never_accepts, resets };
class print_listener {
public:
    explicit print_listener(listener_mode mode = listener_mode::takes);
    ~print_listener();
    int port() const { return port_; }
    // The bytes of the first n connections once each has ended; fewer when the time runs out.
    std::vector<std::string> jobs(size_t n, int timeout_ms);
    size_t connections();  // accepted so far

private:
    int fd_ = -1;
    int port_ = 0;
    listener_mode mode_;
    bool stop_ = false;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> done_;
    size_t accepted_ = 0;
    std::thread thread_;
    void run();
};

// A port of 127.0.0.1 on which nothing listens (one that was free a moment ago).
int closed_port();

// A PDF rasterised by pdftoppm in black and white; ink is 1 where a pixel is black.
struct raster {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> ink;
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && ink[size_t(y) * width + x]; }
};
// Page number page (from 1) of the PDF at dpi; empty when pdftoppm cannot read it.
raster rasterise_pdf(const std::string& pdf, int page, int dpi);

// SIGPIPE ignored while the object lives, as libcups sets it for the station (libcups
// does so only once per process, so a test that uses it puts it back itself).
class sigpipe_ignored {
public:
    sigpipe_ignored();
    ~sigpipe_ignored();

private:
    struct sigaction old_ {};
};

// stderr of this process goes to a file while the object lives; text() reads it so far.
class stderr_capture {
public:
    stderr_capture();
    ~stderr_capture();
    std::string text();

private:
    temp_dir dir_;
    int saved_ = -1;
};

}  // namespace test
