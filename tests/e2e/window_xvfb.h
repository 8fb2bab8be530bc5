// A private X server (Xvfb) for runs of the station in a real window, and the tools
// that drive it: the binary started in the background with a stdin the caller feeds,
// keys sent with xdotool, the window's pixels captured with xwd and turned back into
// colour numbers through the VGA palette. Header-only: the benchmarks use it as well.
#pragma once

#include "pc/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace window_test {

inline double seconds_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

inline void sleep_ms(int ms) {
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

inline bool have_program(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Output of a shell command (stdout only), or empty.
inline std::string command_output(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Xvfb on a display number it picks itself (-displayfd); DISPLAY points at it while the
// object lives, and the server is stopped with it.
struct xvfb {
    pid_t pid = -1;
    int display = -1;
    std::string previous_display;
    bool had_display = false;

    explicit xvfb(const std::string& screen = "1024x768x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        double give_up = seconds_now() + 20;
        while (seconds_now() < give_up) {
            ssize_t n = read(fds[0], &c, 1);
            if (n == 1 && c != '\n') number += c;
            else if (n == 1 || n == 0) break;
            else if (errno != EINTR) break;
        }
        close(fds[0]);
        if (!number.empty()) display = std::atoi(number.c_str());
        if (const char* d = std::getenv("DISPLAY")) {
            had_display = true;
            previous_display = d;
        }
        if (display >= 0) setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    }
    ~xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (had_display) setenv("DISPLAY", previous_display.c_str(), 1);
        else unsetenv("DISPLAY");
    }
    bool ok() const { return display >= 0; }
};

// A program running in the background with stdin from a pipe and stdout/stderr in files.
struct background_run {
    pid_t pid = -1;
    int stdin_fd = -1;
    int status = -1;  // exit status once ended; -1 while running or when killed
    std::string out_path, err_path;

    // environment: NAME=VALUE settings for the program only.
    background_run(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment = {}) {
        out_path = dir + "/.stdout";
        err_path = dir + "/.stderr";
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            for (const auto& setting : environment) putenv(const_cast<char*>(setting.c_str()));
            dup2(fds[0], 0);
            close(fds[0]);
            close(fds[1]);
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(binary.c_str()));
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        close(fds[0]);
        stdin_fd = fds[1];
    }
    ~background_run() {
        close_stdin();
        if (pid > 0 && !wait_for_end(0)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    void feed(const std::string& text) {
        if (stdin_fd >= 0 && write(stdin_fd, text.data(), text.size()) < 0) close_stdin();
    }
    void close_stdin() {
        if (stdin_fd >= 0) close(stdin_fd);
        stdin_fd = -1;
    }
    // True once the program has ended (within seconds).
    bool wait_for_end(double seconds) {
        if (pid <= 0) return true;
        double give_up = seconds_now() + seconds;
        for (;;) {
            int st = 0;
            pid_t r = waitpid(pid, &st, WNOHANG);
            if (r == pid) {
                status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                pid = -1;
                return true;
            }
            if (seconds_now() >= give_up) return false;
            sleep_ms(20);
        }
    }
};

// The id of the visible window whose title starts with QUARLEN (a simulated card adds
// to it), waiting for it to appear; 0 if none.
inline unsigned long find_station_window(double seconds = 20) {
    double give_up = seconds_now() + seconds;
    while (seconds_now() < give_up) {
        std::string id = command_output("xdotool search --onlyvisible --name '^QUARLEN' 2>/dev/null");
        if (!id.empty()) return std::strtoul(id.c_str(), nullptr, 10);
        sleep_ms(50);
    }
    return 0;
}

// Gives the window the keyboard focus and types the keys (xdotool key names). False
// when the window would not take the focus or xdotool failed.
inline bool send_keys(unsigned long window, const std::string& keys) {
    std::string id = std::to_string(window);
    bool focused = false;
    for (int attempt = 0; attempt < 50 && !focused; ++attempt) {
        std::system(("xdotool windowfocus --sync " + id + " >/dev/null 2>&1").c_str());
        std::string focus = command_output("xdotool getwindowfocus 2>/dev/null");
        focused = std::strtoul(focus.c_str(), nullptr, 10) == window;
        if (!focused) sleep_ms(50);
    }
    return focused && std::system(("xdotool key --delay 20 " + keys + " >/dev/null 2>&1").c_str()) == 0;
}

// Asks the window to close as a window manager's close button does: the WM_DELETE_WINDOW
// message of the WM_PROTOCOLS. Xlib is loaded here so the tests need not link it, and
// its header stays out (its macros clash with GoogleTest): the client message event is
// laid out as Xlib lays it out.
struct x_client_message {
    int type;  // ClientMessage: 33
    unsigned long serial;
    int send_event;
    void* display;
    unsigned long window;
    unsigned long message_type;
    int format;
    long data[5];
};
union x_event {
    x_client_message client;
    long pad[24];
};

inline bool close_window(unsigned long window) {
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!xlib) return false;
    using open_fn = void* (*)(const char*);
    using atom_fn = unsigned long (*)(void*, const char*, int);
    using send_fn = int (*)(void*, unsigned long, int, long, x_event*);
    using sync_fn = int (*)(void*, int);
    using close_fn = int (*)(void*);
    auto open_display = reinterpret_cast<open_fn>(dlsym(xlib, "XOpenDisplay"));
    auto intern_atom = reinterpret_cast<atom_fn>(dlsym(xlib, "XInternAtom"));
    auto send_event = reinterpret_cast<send_fn>(dlsym(xlib, "XSendEvent"));
    auto sync = reinterpret_cast<sync_fn>(dlsym(xlib, "XSync"));
    auto close_display = reinterpret_cast<close_fn>(dlsym(xlib, "XCloseDisplay"));
    bool sent = false;
    if (open_display && intern_atom && send_event && sync && close_display) {
        if (void* d = open_display(nullptr)) {
            x_event ev{};
            ev.client.type = 33;
            ev.client.window = window;
            ev.client.message_type = intern_atom(d, "WM_PROTOCOLS", 0);
            ev.client.format = 32;
            ev.client.data[0] = long(intern_atom(d, "WM_DELETE_WINDOW", 0));
            ev.client.data[1] = 0;  // CurrentTime
            sent = send_event(d, window, 0, 0, &ev) != 0;
            sync(d, 0);
            close_display(d);
        }
    }
    dlclose(xlib);
    return sent;
}

// The window's pixels as colour numbers 0..15 (-1 for a colour outside the palette),
// width and height as captured. Empty when xwd fails or its output is not understood.
struct capture {
    int width = 0, height = 0;
    std::vector<int> colours;
    int at(int x, int y) const { return colours[size_t(y) * width + x]; }
};

inline uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline int mask_shift(uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

inline capture capture_window(unsigned long window) {
    capture c;
    std::string data = command_output("xwd -silent -id " + std::to_string(window) + " 2>/dev/null");
    if (data.size() < 100) return c;
    const unsigned char* h = reinterpret_cast<const unsigned char*>(data.data());
    // The XWD header: 25 big-endian 32-bit fields, then the window name.
    uint32_t header_size = be32(h), format = be32(h + 8), width = be32(h + 16), height = be32(h + 20);
    uint32_t byte_order = be32(h + 28), bits_per_pixel = be32(h + 44), bytes_per_line = be32(h + 48);
    uint32_t red_mask = be32(h + 56), green_mask = be32(h + 60), blue_mask = be32(h + 64);
    uint32_t ncolors = be32(h + 76);
    if (format != 2 || bits_per_pixel != 32 || width == 0 || height == 0) return c;  // ZPixmap, 32 bpp
    size_t offset = size_t(header_size) + size_t(ncolors) * 12;
    if (data.size() < offset + size_t(bytes_per_line) * height) return c;
    c.width = int(width);
    c.height = int(height);
    c.colours.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned char* row = h + offset + size_t(y) * bytes_per_line;
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = row + 4 * x;
            uint32_t v =
                byte_order ? be32(p) : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            uint32_t rgb = ((v & red_mask) >> mask_shift(red_mask)) << 16 |
                           ((v & green_mask) >> mask_shift(green_mask)) << 8 |
                           ((v & blue_mask) >> mask_shift(blue_mask));
            int colour = -1;
            for (int i = 0; i < 16; ++i)
                if (pc::vga_palette[i] == rgb) colour = i;
            c.colours[size_t(y) * width + x] = colour;
        }
    }
    return c;
}

}  // namespace window_test
