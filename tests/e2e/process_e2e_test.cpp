// Runs of the quarlen binary started the way a careless shell or a hostile environment
// starts it: standard descriptors closed, stdout a pipe nobody reads, a file size limit.
// None of them may put console text into a file, kill the run, or lose the answer to the
// save question.
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Blank separators: a rewrite by the station shows as the 43-byte CR LF form.
const test::config_text WRITTEN = test::config_text()
                                      .port('2')
                                      .display('1')
                                      .chart('2')
                                      .speed('2')
                                      .multiplier("155")
                                      .units("V  ", "mV ", "A  ", "mA ", " C ")
                                      .unit_index('3');
const std::string GIVEN_CONFIG = test::config_text(WRITTEN).line_end(" ");
const std::string WRITTEN_CONFIG = WRITTEN;

// Runs quarlen in dir with stdout and stderr on pipes (no size limit cuts them short) and
// stdin on /dev/null; prepare runs in the child just before exec. The status is -1 when
// the run ended by a signal, and signal tells which.
struct prepared_run {
    int status;
    int signal;
    std::string out;
    std::string err;
};
prepared_run run_prepared(const std::string& dir, const std::vector<std::string>& args,
                          const std::function<void()>& prepare) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {-2, 0, "", "no pipes"};
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        dup2(::open("/dev/null", O_RDONLY), 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        std::signal(SIGPIPE, SIG_DFL);  // as a shell starts a program
        std::signal(SIGXFSZ, SIG_DFL);
        prepare();
        std::vector<std::string> words{QUARLEN_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    prepared_run r{0, 0, "", ""};
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    for (int open_pipes = 2; open_pipes > 0;) {
        if (poll(fds, 2, 60000) <= 0) break;  // a hung run fails below instead of stalling
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    // The pipes may close long before the end (a run that closes its descriptors).
    int status = 0;
    bool ended = false;
    for (int waited_ms = 0; waited_ms < 60000 && !ended; waited_ms += 5) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) usleep(5000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return r;
}

struct ProcessRun : ::testing::Test {
    test::temp_dir dir;
    void SetUp() override { test::write_file(dir.file("QUARLEN.CFG"), GIVEN_CONFIG); }
    std::vector<std::string> args(const std::string& script, const std::string& printer = "file:/dev/null") {
        test::write_file(dir.file("keys.txt"), script);
        // clang-format off
        return {"--video", "headless", "--lpt1", "none", "--lpt2", "none",
                "--printer", printer, "--keys", dir.file("keys.txt")};
        // clang-format on
    }
};

// With a standard descriptor closed at start, the next file the station opens would take
// its number: the printer file became descriptor 1 (or 2) and got the title and the exit
// screen (or the line a failed save writes on stderr). Now /dev/null holds 0, 1 and 2
// first: the printer file stays empty, QUARLEN.CFG holds its 43 bytes and nothing else.
TEST_F(ProcessRun, ClosedStandardDescriptorsNeverCarryConsoleTextIntoAFile) {
    struct closed_case {
        const char* what;
        std::vector<int> closed;
    };
    const closed_case cases[] = {
        {"stdout closed", {1}},
        {"stderr closed", {2}},
        {"all three closed", {0, 1, 2}},
    };
    for (const closed_case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(dir.file("QUARLEN.CFG"), GIVEN_CONFIG);
        test::write_file(dir.file("out.prn"), "");
        const auto closed = c.closed;
        prepared_run r = run_prepared(
            dir.path, args("F2 \"run1.dat\" Enter Esc F2 \"nodir/x\" Enter Esc F10 \"t\"", "file:out.prn"), [closed] {
                for (int fd : closed) close(fd);
            });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test::read_file(dir.file("out.prn")), "");
        EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), WRITTEN_CONFIG);
        EXPECT_EQ(test::read_file(dir.file("run1.dat")), "");
    }
}

// stdout a pipe whose reader is gone (quarlen | head, head done): every console write
// fails, and the run goes on to act on the answer "t" (before: SIGPIPE at the title).
TEST_F(ProcessRun, ABrokenPipeOnStdoutStillActsOnTheAnswer) {
    prepared_run r = run_prepared(dir.path, args("F10 \"t\""), [] {
        int p[2];
        if (pipe(p) != 0) _exit(126);
        close(p[0]);
        dup2(p[1], 1);
        close(p[1]);
    });
    EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), WRITTEN_CONFIG);
}

// A file size limit (ulimit -f) is a write error like a full disk, never a death by
// SIGXFSZ: the save of a recording past the limit fails with its message and makes no
// file, the run goes on, and QUARLEN.CFG is rewritten at the end. With a limit below
// QUARLEN.CFG's 43 bytes, each character is reported and the previous file stays whole.
TEST_F(ProcessRun, AFileSizeLimitIsAWriteErrorNotADeath) {
    test::write_file(dir.file("big.rec"), std::string(5000, '\x42'));
    const std::string script = "F3 \"big.rec\" Enter Esc F2 \"copy.rec\" Enter Esc F10 \"t\"";
    struct limit_case {
        rlim_t bytes;
        std::string config_after;
    };
    const limit_case cases[] = {{4096, WRITTEN_CONFIG}, {20, GIVEN_CONFIG}};
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.bytes);
        test::write_file(dir.file("QUARLEN.CFG"), GIVEN_CONFIG);
        const rlim_t bytes = c.bytes;
        prepared_run r = run_prepared(dir.path, args(script), [bytes] {
            struct rlimit limit {};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("quarlen: copy.rec: File too large\n"), std::string::npos) << r.err;
        EXPECT_EQ(access(dir.file("copy.rec").c_str(), F_OK), -1) << "no file, not a part of one";
        EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), c.config_after);
        if (c.bytes == 20) {
            EXPECT_NE(r.out.find("Blad zapisu do pliku QUARLEN.CFG."), std::string::npos);
            EXPECT_NE(r.err.find("quarlen: QUARLEN.CFG: File too large\n"), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(test::read_file(dir.file("big.rec")), std::string(5000, '\x42'));
}

// The files the options name are read with the same care: a folder, a FIFO nobody
// writes (the old reader waited for a writer for ever) and an endless device end the run
// before it starts, naming the file and the reason (the old reader ran /dev/zero until
// memory ran out).
TEST_F(ProcessRun, FilesNamedByOptionsAreRefusedWithTheirReason) {
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    struct option_case {
        std::vector<std::string> args;
        std::string said;
    };
    const option_case cases[] = {
        {{"--keys", "folder"}, "quarlen: cannot read key script folder: Is a directory\n"},
        {{"--keys", "fifo"}, "quarlen: cannot read key script fifo: no process writes to the FIFO\n"},
        {{"--keys", "/dev/zero"}, "quarlen: cannot read key script /dev/zero: larger than 1 MiB, not a key script\n"},
        {{"--keys", "/dev/null", "--lpt1", "sim:file:folder"},
         "quarlen: --lpt1: sim:file: cannot read folder: Is a directory\n"},
        {{"--keys", "/dev/null", "--lpt1", "sim:file:/dev/zero"},
         "quarlen: --lpt1: sim:file: /dev/zero is larger than 16 MiB; the card plays a recording's bytes\n"},
    };
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args{"--video", "headless", "--lpt2", "none", "--printer", "file:/dev/null"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        prepared_run r = run_prepared(dir.path, args, [] {});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.said);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
