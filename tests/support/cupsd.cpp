/*
 * Gives the printing tests surroundings of their own: a private CUPS scheduler in a temporary
 * folder, a loopback listener that stands in for a network printer, a PDF rasteriser, and guards
 * that change process-wide state and put it back when destroyed. The scheduler is forked with its
 * own configuration and polled until its socket answers; a failed start is kept as text in
 * problem_. Client programs get the socket through the environment of their own child process,
 * while libcups inside the test process needs cups_server_env. The listener works on its own
 * thread and shares its results with the test under m_.
 */
#include "support/cupsd.h"

#include "support/headless_pc.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {
namespace {

namespace fs = std::filesystem;

// No test reaches a CUPS server of this machine, whatever CUPS_SERVER or client.conf say:
// the tests that print start their own server and point CUPS_SERVER at it for a while.
// Set before the first test, this is every test's starting state.
const bool no_system_cups = [] {
    setenv("CUPS_SERVER", "/nonexistent/quarlen-tests-use-their-own-cupsd.sock", 1);
    return true;
}();

// Where Debian keeps the socket backend: enabled in backend/, or only installed.
std::string socket_backend() {
    for (const char* path : {"/usr/lib/cups/backend/socket", "/usr/lib/cups/backend-available/socket"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

// An empty result is not an error here: the constructor turns it into the text in problem_.
std::string find_cupsd() {
    for (const char* path : {"/usr/sbin/cupsd", "/sbin/cupsd"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

// A socket file can exist before anyone listens on it, so readiness is tested by a real
// connection, dropped at once.
bool socket_answers(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // snprintf cuts a path that does not fit and still ends it with a zero. The path built below
    // has 35 characters.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Runs a program with CUPS_SERVER set for it alone; stdout and stderr into output.
int run_with_server(const std::string& server, const std::vector<std::string>& args, std::string* output) {
    temp_dir io;
    // Output goes to a file, not a pipe, so a talkative program cannot block on a full pipe while
    // the parent waits for it to end.
    const std::string out_path = io.file("out");
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        setenv("CUPS_SERVER", server.c_str(), 1);
        std::vector<std::string> words = args;
        // argv points into the strings of words, so words must stay alive and unchanged until
        // execvp.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails; 127 is the shell's status for a command not found. _exit
        // skips the destructors and stdio buffers that the child copied from the parent.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = read_file(out_path);
    // A program ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

private_cupsd::private_cupsd() {
    const std::string cupsd = find_cupsd(), backend = socket_backend();
    if (cupsd.empty() || backend.empty()) {
        problem_ = "cupsd or the CUPS socket backend is not installed (Debian: cups-daemon, cups)";
        return;
    }
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/quarlen-cupsd-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    // The scheduler runs its backends as the lp user when it runs as root: they must
    // reach the spool below this folder.
    chmod(dir_.c_str(), 0755);
    for (const char* sub : {"conf", "spool", "tmp", "cache", "state", "log", "bin", "bin/backend"})
        fs::create_directories(dir_ + "/" + sub);
    // Its own ServerBin: the system's helpers, and of the backends only socket.
    fs::create_symlink("/usr/lib/cups/daemon", dir_ + "/bin/daemon");
    fs::create_symlink("/usr/lib/cups/notifier", dir_ + "/bin/notifier");
    fs::create_symlink(backend, dir_ + "/bin/backend/socket");
    socket_ = dir_ + "/cups.sock";
    // clang-format off
    write_file(dir_ + "/conf/cups-files.conf",
               "ServerRoot " + dir_ + "/conf\n"
               "RequestRoot " + dir_ + "/spool\n"
               "TempDir " + dir_ + "/tmp\n"
               "CacheDir " + dir_ + "/cache\n"
               "StateDir " + dir_ + "/state\n"
               "ServerBin " + dir_ + "/bin\n"
               "ErrorLog " + dir_ + "/log/error_log\n"
               "AccessLog " + dir_ + "/log/access_log\n"
               "PageLog " + dir_ + "/log/page_log\n"
               "Printcap " + dir_ + "/state/printcap\n"
               "ServerKeychain " + dir_ + "/conf/ssl\n"
               "FileDevice No\n");
    // clang-format on
    // Reached only through the socket in this folder, which only this user may open: no
    // browsing, no web pages, no passwords.
    // clang-format off
    write_file(dir_ + "/conf/cupsd.conf",
               "Listen " + socket_ + "\n"
               "LogLevel info\n"
               "Browsing No\n"
               "BrowseLocalProtocols none\n"
               "WebInterface No\n"
               "DefaultEncryption Never\n"
               "DefaultAuthType None\n"
               "JobRetryInterval 1\n"
               "DirtyCleanInterval 0\n"
               "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
               "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    // clang-format on
    pid_ = fork();
    if (pid_ == 0) {
        int log = open((dir_ + "/log/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(log, 1);
        dup2(log, 2);
        // In a group of its own, the scheduler does not get the Ctrl-C typed at the terminal for
        // the tests.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes its scheduler along
        // With -f the scheduler stays in the foreground, so pid_ is the scheduler itself and can
        // be signalled and waited for.
        execl(cupsd.c_str(), "cupsd", "-f", "-c", (dir_ + "/conf/cupsd.conf").c_str(), "-s",
              (dir_ + "/conf/cups-files.conf").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (socket_answers(socket_)) {
            // The scheduler asks no one for a password: only this user may reach it.
            chmod(socket_.c_str(), 0700);
            ready_ = true;
            return;
        }
        // A scheduler that gave up, say over its configuration, ends the wait early. It has been
        // reaped here, so pid_ is cleared to keep stop from signalling a number that may since
        // belong to another process.
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        usleep(5000);
    }
    // After a timeout pid_ is still set, and the destructor stops the process. Its stderr is read
    // as well as the log because an early failure may come before the log is opened.
    problem_ = "cupsd did not start: " + read_file(dir_ + "/log/stderr") + error_log();
}

// The scheduler must be gone before its folder is removed, as it still writes there. The error
// code keeps a failed removal from throwing out of the destructor.
private_cupsd::~private_cupsd() {
    stop();
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

void private_cupsd::stop() {
    // This makes a second call harmless, and it keeps 0 and -1 away from kill, which would take
    // them as a whole group or every process it may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Up to 5 s in steps of 5 ms for an orderly end, then SIGKILL. Both ways reap the child, so no
    // zombie is left.
    for (int waited = 0; waited < 5000; waited += 5) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        usleep(5000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

int private_cupsd::command(const std::vector<std::string>& args, std::string* output) const {
    // libcups takes a server name that starts with a slash as the path of a local socket.
    return run_with_server(socket_, args, output);
}

std::string private_cupsd::error_log() const { return read_file(dir_ + "/log/error_log"); }

std::vector<std::pair<std::string, std::string>> private_cupsd::jobs(const std::string& queue) const {
    temp_dir io;
    write_file(io.file("jobs.test"),
               "{\n  OPERATION Get-Jobs\n  GROUP operation-attributes-tag\n"
               "  ATTR charset attributes-charset utf-8\n"
               "  ATTR naturalLanguage attributes-natural-language en\n"
               "  ATTR uri printer-uri $uri\n"
               "  ATTR name requesting-user-name $user\n"
               "  ATTR keyword which-jobs all\n"
               "  ATTR keyword requested-attributes job-id,job-name,job-state\n"
               "  DISPLAY job-name\n  DISPLAY job-state\n}\n");
    std::string host;
    // The slashes are escaped so that the socket path stays within the host part of the URI:
    // /tmp/a/cups.sock becomes %2Ftmp%2Fa%2Fcups.sock.
    for (char c : socket_) host += c == '/' ? std::string("%2F") : std::string(1, c);
    std::string out;
    // The exit status is not looked at: output without a line break yields an empty list.
    command({"ipptool", "-c", "ipp://" + host + "/printers/" + queue, io.file("jobs.test")}, &out);
    // CSV: a header line, then job-name,job-state per job, oldest first.
    std::vector<std::pair<std::string, std::string>> found;
    size_t line = out.find('\n');
    // line is the position of the line break before the next row; a break at the very end of the
    // output ends the loop.
    while (line != std::string::npos && line + 1 < out.size()) {
        size_t end = out.find('\n', line + 1);
        std::string row = out.substr(line + 1, end == std::string::npos ? std::string::npos : end - line - 1);
        // Split at the last comma, since a job name may hold commas itself: a,b,completed gives
        // a,b and completed.
        size_t comma = row.rfind(',');
        if (comma != std::string::npos) found.push_back({row.substr(0, comma), row.substr(comma + 1)});
        line = end;
    }
    return found;
}

// Pages count from 1. Any failure, from pdftoppm or in reading its file, returns the raster as it
// was default-constructed, because its fields are filled only after the last check.
raster rasterise_pdf(const std::string& pdf, int page, int dpi) {
    temp_dir io;
    write_file(io.file("in.pdf"), pdf);
    const std::string n = std::to_string(page);
    std::string command = "pdftoppm -mono -r " + std::to_string(dpi) + " -f " + n + " -l " + n + " -singlefile " +
                          io.file("in.pdf") + " " + io.file("out") + " 2>/dev/null";
    raster r;
    if (std::system(command.c_str()) != 0) return r;
    const std::string pbm = read_file(io.file("out.pbm"));
    // P4: "P4", width, height (whitespace apart, no comments from pdftoppm), one
    // whitespace byte, then rows of bits, 1 = black, most significant bit first.
    int width = 0, height = 0, consumed = 0;
    // %n stores the characters read so far but does not add to the count returned, hence 2 and not
    // 3.
    if (std::sscanf(pbm.c_str(), "P4 %d %d%n", &width, &height, &consumed) != 2) return r;
    // Each row is padded to whole bytes. With the header "P4\n10 3\n", consumed is 7, the bits
    // start at 8 and a row takes 2 bytes, so the file needs at least 14.
    const size_t row_bytes = size_t(width + 7) / 8;
    const size_t start = size_t(consumed) + 1;
    if (pbm.size() < start + row_bytes * size_t(height)) return r;
    r.width = width;
    r.height = height;
    r.ink.assign(size_t(width) * height, 0);
    // For x = 9 the bit is in byte 1 of the row, shifted right by 6; ink gets one element for each
    // pixel.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            r.ink[size_t(y) * width + x] = (uint8_t(pbm[start + y * row_bytes + size_t(x >> 3)]) >> (7 - (x & 7))) & 1;
    return r;
}

cups_server_env::cups_server_env(const std::string& server) {
    // had_ keeps a variable that was unset apart from one set to an empty text. The value is
    // copied first because setenv may invalidate what getenv returned.
    if (const char* old = std::getenv("CUPS_SERVER")) {
        had_ = true;
        old_ = old;
    }
    setenv("CUPS_SERVER", server.c_str(), 1);
    cupsSetServer(nullptr);  // libcups keeps the server it found per thread: look again
}

cups_server_env::~cups_server_env() {
    if (had_) setenv("CUPS_SERVER", old_.c_str(), 1);
    else unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
}

// The port is left at 0, so the kernel picks a free one and getsockname tells which. In
// never_accepts mode no thread is started, and clients meet only the kernel's queue of waiting
// connections.
print_listener::print_listener(listener_mode mode) : mode_(mode) {
    const bool accepts = mode != listener_mode::never_accepts;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, accepts ? 8 : 1) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(addr.sin_port);
    // Started last, because run uses fd_ from its first round.
    if (accepts) thread_ = std::thread([this] { run(); });
}

print_listener::~print_listener() {
    {
        std::lock_guard lock(m_);
        stop_ = true;
    }
    // The thread notices stop_ within about one 20 ms poll. It must have ended before fd_ is
    // closed, or it could poll a descriptor number already given to something else.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
}

// Serves one connection at a time; others wait in the kernel's queue until the current sender has
// closed or stop_ is set.
void print_listener::run() {
    for (;;) {
        {
            std::lock_guard lock(m_);
            if (stop_) return;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        {
            std::lock_guard lock(m_);
            ++accepted_;
        }
        if (mode_ == listener_mode::resets) {
            // Lingering for zero seconds makes close send a reset instead of an orderly end. Such
            // a connection is counted in accepted_ but adds no job.
            linger reset{1, 0};
            setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(c);
            continue;
        }
        std::string bytes;
        char buf[65536];
        for (;;) {
            pollfd q{c, POLLIN, 0};
            int ready = poll(&q, 1, 20);
            {
                std::lock_guard lock(m_);
                // Leaves only the reading loop: the bytes so far are still stored as a job, and
                // the outer loop then sees stop_ and returns.
                if (stop_) break;
            }
            if (ready <= 0) continue;
            ssize_t n = ::read(c, buf, sizeof buf);
            // The end of the stream and a read error both finish the job, which becomes visible to
            // jobs only now, as a whole.
            if (n <= 0) break;
            bytes.append(buf, size_t(n));
        }
        ::close(c);
        std::lock_guard lock(m_);
        done_.push_back(std::move(bytes));
        cv_.notify_all();
    }
}

// Waits until n jobs are complete or the time is up, then returns a copy of all that have arrived.
// That can be fewer or more than n, so the caller has to check the size.
std::vector<std::string> print_listener::jobs(size_t n, int timeout_ms) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return done_.size() >= n; });
    return done_;
}

size_t print_listener::connections() {
    std::lock_guard lock(m_);
    return accepted_;
}

// Gives a port that was just free and on which this function never listened, for tests of a
// refused connection. The port is not reserved after the return.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        throw std::runtime_error("cannot bind on 127.0.0.1");
    ::close(fd);
    return ntohs(addr.sin_port);
}

// With SIGPIPE ignored, writing to a connection the other side has closed fails with EPIPE instead
// of ending the test program.
sigpipe_ignored::sigpipe_ignored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old_);
}

sigpipe_ignored::~sigpipe_ignored() { sigaction(SIGPIPE, &old_, nullptr); }

stderr_capture::stderr_capture() {
    // Text still buffered belongs to the old stderr and must leave before descriptor 2 is
    // switched.
    std::fflush(stderr);
    saved_ = dup(2);
    int fd = open(dir_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The copy at 2 does not inherit O_CLOEXEC, so programs started during the capture write to
    // the file too.
    dup2(fd, 2);
    ::close(fd);
}

stderr_capture::~stderr_capture() {
    // Flushed while 2 still leads to the file, or the last captured text would come out on the
    // real stderr.
    std::fflush(stderr);
    dup2(saved_, 2);
    ::close(saved_);
}

// Can be called while the capture is running; it returns everything written since the start and
// clears nothing.
std::string stderr_capture::text() {
    std::fflush(stderr);
    return read_file(dir_.file("stderr"));
}

}  // namespace test
