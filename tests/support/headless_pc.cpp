/*
 * Runs program code for the tests either inside the test process, on a headless PC fed with queued
 * keys, or in a forked child whose output goes to files in a temporary folder and is read back
 * once the child has ended. In-process runs need start_headless first, because set_key_codes and
 * pixel work on the PC it binds. The scoped objects save process-wide state (locale, signal
 * dispositions, environment, current folder) when built and restore it when destroyed, so
 * overlapping ones must end in reverse order. Both child runners wait through wait_bounded and
 * turn a child that was killed into status -1.
 */
#include "support/headless_pc.h"

#include "display/surface.h"
#include "shell/app_state.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

void start_headless(const std::string& keys, bool graphics, const std::string& printer, const std::string& lpt1,
                    const std::string& date) {
    pc::options o;
    o.video = "headless";
    o.keys_text = keys.empty() ? " " : keys;
    o.lpt1 = lpt1;
    o.lpt2 = "none";
    o.printer = printer;
    o.date = date;
    std::string error;
    if (!pc::bind(o, error)) throw std::runtime_error("headless PC: " + error);
    reset_app_state();
    if (graphics) open_graphics();
}

void queued_keys::offer_at(uint64_t at_us, uint8_t code) {
    // Codes given to the constructor have no times, so the gap is filled with 0 to keep both lists
    // aligned. With three such codes, offer_at(500, c) leaves offered_us as 0, 0, 0, 500 and c at
    // index 3.
    if (offered_us.size() < codes.size()) offered_us.resize(codes.size(), 0);
    codes.push_back(code);
    offered_us.push_back(at_us);
}

void queued_keys::offer_at(uint64_t at_us, const std::vector<uint8_t>& more) {
    for (uint8_t c : more) offer_at(at_us, c);
}

bool queued_keys::waiting() {
    if (next >= codes.size()) return false;
    return next >= offered_us.size() || pc::now_us() >= offered_us[next];
}

uint8_t queued_keys::read() {
    // The copy is taken before the wait and before the check for a missing code, so a read past
    // the last code leaves a screen too.
    if (keep_screens) {
        const uint8_t* fb = pc_framebuffer();
        screens.emplace_back(fb, fb + PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT);
    }
    // Answers from after_last do not move next, so each later read ends up here again.
    if (next >= codes.size()) {
        if (after_last) return after_last();
        std::fputs("test: the program read more keys than the test gave it\n", stderr);
        pc_end_program(3);
    }
    while (!waiting()) pc_delay(1);
    // Only a read moves on to the next code; waiting() can be asked repeatedly without losing one.
    return codes[next++];
}

queued_keys* set_key_codes(std::vector<uint8_t> codes, bool keep_screens) {
    auto source = std::make_unique<queued_keys>(std::move(codes));
    source->keep_screens = keep_screens;
    // The pointer must be taken before the move, which leaves source empty. It is good only as
    // long as the PC keeps this keyboard.
    queued_keys* keys = source.get();
    pc::set_keys(std::move(source));
    return keys;
}

std::string config_text::str() const {
    std::string t;
    for (char c : {port_, display_, chart_, speed_}) t += std::string(1, c) + line_end_;
    t += multiplier_ + line_end_;
    for (const std::string& unit : units_) t += unit + line_end_;
    // The unit index gets no line end of its own. The defaults give 1, 0, 1, 0, 010 and the five
    // labels, each followed by CR LF, then a bare 0, and after_ continues on that same line.
    return t + unit_index_ + after_;
}

scoped_locale::scoped_locale(std::initializer_list<const char*> names, int c) : category(c) {
    // A null name only asks for the current locale. The answer is copied because a later setlocale
    // may overwrite the string it points to.
    const char* now = std::setlocale(category, nullptr);
    previous = now ? now : "C";
    ok = false;
    for (const char* name : names)
        if (!ok) ok = std::setlocale(category, name) != nullptr;
}

scoped_locale::~scoped_locale() { std::setlocale(category, previous.c_str()); }

// found is indexed by signal number, so its slot 0 is unused. A null new action makes sigaction
// report without changing anything.
scoped_signals::scoped_signals() : found(NSIG) {
    for (int n = 1; n < NSIG; ++n) sigaction(n, nullptr, &found[n]);
}

scoped_signals::~scoped_signals() {
    // The system does not let SIGKILL and SIGSTOP be changed, so these two are left out.
    for (int n = 1; n < NSIG; ++n)
        if (n != SIGKILL && n != SIGSTOP) sigaction(n, &found[n], nullptr);
}

scoped_env::scoped_env(const char* variable, const char* value) : name(variable) {
    const char* now = std::getenv(variable);
    // had tells an unset variable from an empty one, so the destructor removes the first and
    // restores the second.
    had = now != nullptr;
    if (had) previous = now;
    if (value) setenv(variable, value, 1);
    else unsetenv(variable);
}

scoped_env::~scoped_env() {
    if (had) setenv(name.c_str(), previous.c_str(), 1);
    else unsetenv(name.c_str());
}

// Nothing checks the coordinates: x must be below PC_SCREEN_WIDTH, y below PC_SCREEN_HEIGHT, and
// neither negative.
int pixel(int x, int y) { return pc_framebuffer()[y * PC_SCREEN_WIDTH + x]; }

temp_dir::temp_dir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // literal.
    char tmpl[] = "/tmp/quarlen-test-XXXXXX";
    char* p = mkdtemp(tmpl);
    if (!p) throw std::runtime_error("mkdtemp failed");
    path = p;
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // With an error code, a folder that cannot be removed does not throw out of the destructor.
    std::filesystem::remove_all(path, ec);
}

working_dir::working_dir() {
    char buf[4096];
    if (!getcwd(buf, sizeof buf) || chdir(dir.path.c_str()) != 0) throw std::runtime_error("cannot enter a temp dir");
    previous = buf;
}

// This body runs before the member dir is destroyed, so the process has left the folder by the
// time it is removed.
working_dir::~working_dir() { (void)chdir(previous.c_str()); }

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

namespace {
constexpr int VALGRIND_STATUS = 99;

// Waits for the child, killing it when it runs past the bound: a hung run fails its test
// instead of stalling the suite.
int wait_bounded(pid_t pid) {
    constexpr int BOUND_MS = 120000;
    int status = 0;
    // The bound counts sleeps, not clock time: 12000 polls of 10 ms, so at least 120 s.
    for (int waited = 0; waited < BOUND_MS; waited += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    // The killed child is still reaped here, and its status names a signal, which the callers
    // report as -1.
    waitpid(pid, &status, 0);
    return status;
}
}  // namespace

bool under_valgrind() {
    const char* v = std::getenv("QUARLEN_TEST_VALGRIND");
    return v && *v && std::string(v) != "0";
}

run_result run_binary(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                      const std::string& stdin_text) {
    temp_dir io;
    // The streams are files and not pipes, so a child with much output cannot block on a full pipe
    // while the parent only waits.
    std::string in_path = io.file("stdin"), out_path = io.file("stdout"), err_path = io.file("stderr");
    write_file(in_path, stdin_text);
    // QUARLEN_TEST_VALGRIND=1 runs the binary under memcheck: any error or leak gives
    // status 99 and valgrind's report on the test's stderr; the report goes to its own
    // file meanwhile, so the run's stderr stays the program's.
    const bool valgrind = under_valgrind();
    const std::string valgrind_log = io.file("valgrind.log");
    pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);  // as a shell starts a program; the tests ignore it
        // 127 stands for a run that never began, here and after a failed execv. _exit leaves alone
        // the stdio buffers and exit handlers inherited from the test.
        if (chdir(dir.c_str()) != 0) _exit(127);
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<std::string> words;
        if (valgrind)
            words = {"/usr/bin/valgrind",
                     "--quiet",
                     "--error-exitcode=" + std::to_string(VALGRIND_STATUS),
                     "--leak-check=full",
                     "--show-leak-kinds=definite,indirect",
                     "--keep-debuginfo=yes",
                     "--errors-for-leak-kinds=definite,indirect",
                     "--log-file=" + valgrind_log};
#ifdef QUARLEN_SOURCE_DIR
        if (valgrind) words.push_back("--suppressions=" QUARLEN_SOURCE_DIR "/tests/support/valgrind.supp");
#endif
        words.push_back(binary);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into the strings of words, so words must not change after this loop.
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        // execv does not search PATH, and a relative binary path is resolved from dir, since the
        // chdir has already happened.
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = wait_bounded(pid);
    run_result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    if (valgrind) {
        // With --quiet a run without errors leaves the log empty. Any text in it forces status 99,
        // even where the program itself ended with 0.
        const std::string report = read_file(valgrind_log);
        // The test sees status 99, which no run of the binary gives, and the report is in
        // its output.
        if (r.status == VALGRIND_STATUS || !report.empty()) {
            std::fprintf(stderr, "valgrind found errors in %s:\n%s\n", binary.c_str(), report.c_str());
            r.status = VALGRIND_STATUS;
        }
    }
    return r;
}

run_result run_quarlen(const std::string& dir, const std::vector<std::string>& args, const std::string& stdin_text) {
    return run_binary(QUARLEN_BINARY, dir, args, stdin_text);
}

run_result run_in_child(const std::function<void()>& fn) {
    temp_dir io;
    std::string out_path = io.file("stdout"), err_path = io.file("stderr");
    // Text still buffered at the fork would be copied into the child, whose own flush would then
    // write it into the captured output.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(out, 1);
        dup2(err, 2);
        dup2(in, 0);
        fn();
        // _exit does not flush stdio, so what fn printed would be lost without this. When fn ends
        // the process itself, neither line is reached.
        std::fflush(stdout);
        _exit(99);
    }
    int status = wait_bounded(pid);
    run_result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

picture load_picture(const std::string& path) {
    picture p;
    p.pixels.resize(size_t(PC_SCREEN_WIDTH) * PC_SCREEN_HEIGHT);
    // Clearing the buffer is what makes valid() false for an unreadable screenshot.
    if (!pc::read_screenshot(path, p.pixels.data())) p.pixels.clear();
    return p;
}

}  // namespace test
