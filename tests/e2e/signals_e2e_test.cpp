// The station ended by a signal, from a terminal: in graphics (the main loop) and at the
// exit prompt. The terminal is given back as it was found and QUARLEN.CFG is left as it
// stood; answering the prompt replaces it whole.
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string CONFIG = test::config_text().speed('2').multiplier("015").unit_index('3');

// The station on the slave side of a pseudo-terminal, headless, keys from the terminal.
struct station_on_terminal {
    int master = -1, slave = -1;
    pid_t pid = -1;
    std::string seen;  // everything it wrote to the terminal so far

    bool start(const std::string& dir) {
        // A fresh terminal is canonical with echo, as the station must leave it.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0) return false;
        pid = fork();
        if (pid == 0) {
            setsid();
            dup2(slave, 0);
            dup2(slave, 1);
            int err = ::open("/dev/null", O_WRONLY);
            dup2(err, 2);
            if (chdir(dir.c_str()) != 0) _exit(127);
            // The station starts with the signals' default actions, whatever the test's
            // parent left (a background job ignores SIGINT); an ignored one would stay so.
            for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
            execl(QUARLEN_BINARY, QUARLEN_BINARY, "--video", "headless", "--lpt1", "sim", "--lpt2", "none", "--printer",
                  "file:/dev/null", static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid > 0;
    }
    tcflag_t lflag() const {
        termios t{};
        tcgetattr(slave, &t);
        return t.c_lflag;
    }
    // Reads the terminal until text has appeared or the time is up.
    bool wait_for(const std::string& text, int ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (seen.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) == 1) {
                char buf[4096];
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) seen.append(buf, size_t(n));
            }
        }
        return true;
    }
    void type(const std::string& keys) { (void)!::write(master, keys.data(), keys.size()); }
    // The exit status, or -1 after 20 s (the run is then killed).
    int finish() {
        int status = 0;
        for (int i = 0; i < 2000; ++i) {
            wait_for("\x01", 10);  // keep the terminal drained
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    ~station_on_terminal() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

TEST(SignalRun, SignalInGraphicsOrAtTheExitPromptRestoresTheTerminalAndKeepsTheFile) {
    for (bool at_prompt : {false, true}) {
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(at_prompt ? "at the exit prompt, " : "in graphics, ") + strsignal(signal_number));
            test::temp_dir dir;
            test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
            station_on_terminal run;
            if (!run.start(dir.path)) GTEST_SKIP() << "no pseudo-terminals here";
            ASSERT_TRUE(run.wait_for("Karta ADC do PC QUARLEN"));
            // The main loop is running once the keyboard has put the terminal in raw mode.
            for (int i = 0; i < 1000 && (run.lflag() & ICANON); ++i) usleep(5000);
            usleep(100000);
            if (at_prompt) {
                run.type("\x1b[21~");  // F10
                ASSERT_TRUE(run.wait_for("Tak/dowolny klawisz")) << run.seen;
            }
            kill(run.pid, signal_number);
            EXPECT_EQ(run.finish(), 128 + signal_number);
            EXPECT_EQ(run.lflag() & (ICANON | ECHO), tcflag_t(ICANON | ECHO));  // as a new terminal is
            EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), CONFIG);
            struct stat st {};
            EXPECT_NE(stat(dir.file("QUARLEN.CFG.new").c_str(), &st), 0);
        }
    }
}

TEST(SignalRun, AnsweringThePromptFromTheTerminalReplacesTheFileWhole) {
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), CONFIG);
    station_on_terminal run;
    if (!run.start(dir.path)) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_TRUE(run.wait_for("Karta ADC do PC QUARLEN"));
    for (int i = 0; i < 1000 && (run.lflag() & ICANON); ++i) usleep(5000);
    run.type("\x1b[21~");
    ASSERT_TRUE(run.wait_for("Tak/dowolny klawisz")) << run.seen;
    run.type("t");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.lflag() & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
    // The same settings, written as the writer writes them: 43 bytes.
    EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), CONFIG);
    struct stat st {};
    EXPECT_NE(stat(dir.file("QUARLEN.CFG.new").c_str(), &st), 0);
}

}  // namespace
