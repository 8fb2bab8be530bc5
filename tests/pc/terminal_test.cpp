// The terminal: console output as UTF-8, key reads from a pipe, a file and a terminal.
#include "shell/mazovia_text.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Points one of the standard descriptors somewhere else for the life of the object.
struct redirected {
    int fd, saved;
    redirected(int which, int to) : fd(which), saved(dup(which)) {
        std::fflush(stdout);
        dup2(to, which);
    }
    ~redirected() {
        std::fflush(stdout);
        dup2(saved, fd);
        close(saved);
    }
};

std::string drain(int fd) {
    std::string out;
    char buf[512];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    return out;
}

TEST(TerminalConsole, WritesUtf8AndPlainRowsToAPipe) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    {
        redirected out(STDOUT_FILENO, p[1]);
        auto console = pc::make_terminal_console(nullptr);
        console->clear();
        console->write("Błąd: Nie można uruchomić trybu!"_mz);
        console->write_at(10, 10, "\xC9\xCD\xBB");  // ╔═╗
        console->write_at(10, 11, "\xBA\xB0\xBA");  // ║░║
        console->write_at(20, 11, "ŻÓŁW"_mz);
        console->write_at(63, 15, "t\n");
        console->write_at(60, 16, "x");
        console->normal_cursor();
    }
    close(p[1]);
    EXPECT_EQ(drain(p[0]), "Błąd: Nie można uruchomić trybu!\n╔═╗\n║░║ŻÓŁW\nt\nx");
    close(p[0]);
}

TEST(TerminalConsole, KeyReadTakesOneByteOfStdinAndEndIsNoAnswer) {
    test::temp_dir dir;
    test::write_file(dir.file("in"), "tT");
    int in = open(dir.file("in").c_str(), O_RDONLY);
    redirected keep(STDIN_FILENO, in);
    close(in);
    auto console = pc::make_terminal_console(nullptr);
    EXPECT_EQ(console->read_key(), 't');
    EXPECT_EQ(console->read_key(), 'T');
    for (int i = 0; i < 2; ++i) {
        uint8_t k = console->read_key();
        EXPECT_NE(k, 't');
        EXPECT_NE(k, 'T');
    }
}

TEST(TerminalKeysDeathTest, PipeBytesAreKeysAndItsEndEndsTheRun) {
    test::start_headless("", false);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    redirected keep(STDIN_FILENO, p[0]);
    close(p[0]);
    auto keys = pc::make_terminal_keys();
    EXPECT_FALSE(keys->waiting());  // nothing written yet: the test does not block
    ASSERT_EQ(write(p[1], "q\x1b", 2), 2);
    EXPECT_TRUE(keys->waiting());
    EXPECT_EQ(keys->read(), 'q');
    EXPECT_EQ(keys->read(), 27);  // raw bytes: no escape sequences on a pipe
    EXPECT_FALSE(keys->waiting());
    close(p[1]);
    EXPECT_EXIT(keys->waiting(), testing::ExitedWithCode(3), "input ended");
    EXPECT_EXIT(keys->read(), testing::ExitedWithCode(3), "input ended");
}

// A pseudo-terminal standing in for the operator's terminal on stdin.
struct pty {
    int master = -1, slave = -1;
    pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    bool ok() const { return slave >= 0; }
    void type(const std::string& bytes) const {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    tcflag_t lflag() const {
        termios t{};
        tcgetattr(slave, &t);
        return t.c_lflag;
    }
};

TEST(TerminalKeys, TerminalKeysAreDecodedInRawModeWithoutEcho) {
    test::scoped_signals keep_signals;  // raw mode installs the terminal's handlers
    pty t;
    if (!t.ok()) GTEST_SKIP() << "no pseudo-terminals here";
    redirected keep(STDIN_FILENO, t.slave);
    alarm(10);  // a read left in line mode would wait for a line feed forever
    // clang-format off
    const struct {
        const char* typed;
        std::vector<int> codes;
    } cases[] = {
        {"t", {'t'}},
        {"\x1bOP\x1bOS", {0, 59, 0, 62}},                            // F1, F4 (xterm)
        {"\x1b[15~\x1b[21~\x1b[19;2~", {0, 63, 0, 68, 0, 66}},      // F5, F10, shifted F8
        {"\x1b[[A\x1b[[E", {0, 59, 0, 63}},                          // F1, F5 (Linux console)
        {"\x1b[A\x1b[B\x1b[D\x1b[C", {0, 72, 0, 80, 0, 75, 0, 77}},  // arrows
        {"\x1b[H\x1b[4~\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83}},
        {"\x1b", {27}},                                              // Esc alone
        {"\x7f\r", {8, 13}},                                         // Backspace, Enter
        {"ł€ż", {0x92, 0xA7}},                                       // no code for €
        {"\xC0\xA0\xED\xA0\x80\xF4\x90\x80\x80x", {'x'}},          // overlong, surrogate, too big
    };
    // clang-format on
    {
        auto keys = pc::make_terminal_keys();
        EXPECT_EQ(t.lflag() & (ICANON | ECHO), 0u);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            t.type(c.typed);
            std::vector<int> got;
            for (size_t i = 0; i < c.codes.size(); ++i) got.push_back(keys->read());
            EXPECT_EQ(got, c.codes);
            EXPECT_FALSE(keys->waiting());
        }
        EXPECT_EQ(drain(t.master), "");  // nothing was echoed
    }
    alarm(0);
    EXPECT_EQ(t.lflag() & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
}

TEST(TerminalConsole, TerminalReadIsRawForOneKeyOnly) {
    test::scoped_signals keep_signals;  // the read installs the terminal's handlers
    pty t;
    if (!t.ok()) GTEST_SKIP() << "no pseudo-terminals here";
    redirected keep(STDIN_FILENO, t.slave);
    auto console = pc::make_terminal_console(nullptr);
    EXPECT_EQ(t.lflag() & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
    // The operator types once the read has put the terminal in raw mode.
    std::thread operator_types([&t] {
        while (t.lflag() & ICANON) usleep(1000);
        t.type("n");
    });
    alarm(10);
    EXPECT_EQ(console->read_key(), 'n');
    alarm(0);
    operator_types.join();
    EXPECT_EQ(t.lflag() & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
    EXPECT_EQ(drain(t.master), "");
}

TEST(TerminalKeysDeathTest, SignalsRestoreTheTerminal) {
    pty t;
    if (!t.ok()) GTEST_SKIP() << "no pseudo-terminals here";
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        EXPECT_EXIT(
            {
                // The run starts with the signal's default action, whatever the test's
                // parent left (a background job ignores SIGINT).
                std::signal(signal_number, SIG_DFL);
                dup2(t.slave, STDIN_FILENO);
                auto keys = pc::make_terminal_keys();
                if (t.lflag() & ICANON) _exit(1);  // raw mode must be on before the signal
                raise(signal_number);
            },
            testing::ExitedWithCode(128 + signal_number), "");
        EXPECT_EQ(t.lflag() & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
    }
}

TEST(TerminalKeys, StoppedRunGivesTheTerminalBackUntilItContinues) {
    pty t;
    if (!t.ok()) GTEST_SKIP() << "no pseudo-terminals here";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0);  // a group of its own with a parent outside it: Ctrl-Z really stops it
        dup2(t.slave, STDIN_FILENO);
        auto keys = pc::make_terminal_keys();
        if (t.lflag() & ICANON) _exit(1);
        raise(SIGTSTP);
        _exit(t.lflag() & ICANON ? 2 : 0);  // continued: raw again
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    EXPECT_EQ(t.lflag() & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
