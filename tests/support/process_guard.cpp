// Every test leaves the process as it found it: the locale, the working folder, the
// environment and the signal dispositions are taken before each test and compared after
// it, and a test that changed one fails, naming what it changed. So the suite passes in
// any order (--gtest_shuffle) and a leak shows in the test that made it, not in a later
// one that trips over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct process_state {
    std::string locale;
    std::string cwd;
    std::vector<std::string> environment;
    std::vector<void*> handlers;  // index: signal number

    static process_state now() {
        process_state s;
        const char* l = std::setlocale(LC_ALL, nullptr);
        s.locale = l ? l : "";
        char buf[4096];
        s.cwd = getcwd(buf, sizeof buf) ? buf : "";
        for (char** e = environ; e && *e; ++e) s.environment.emplace_back(*e);
        std::sort(s.environment.begin(), s.environment.end());
        s.handlers.resize(NSIG);
        for (int n = 1; n < NSIG; ++n) {
            struct sigaction a {};
            if (sigaction(n, nullptr, &a) == 0)
                s.handlers[n] = (a.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(a.sa_sigaction)
                                                          : reinterpret_cast<void*>(a.sa_handler);
        }
        return s;
    }
};

// What differs between two snapshots, one line each; empty when nothing does.
std::string changes(const process_state& before, const process_state& after) {
    std::string out;
    if (before.locale != after.locale) out += "locale \"" + before.locale + "\" became \"" + after.locale + "\"\n";
    if (before.cwd != after.cwd) out += "working folder " + before.cwd + " became " + after.cwd + "\n";
    std::vector<std::string> gone, added;
    std::set_difference(before.environment.begin(), before.environment.end(), after.environment.begin(),
                        after.environment.end(), std::back_inserter(gone));
    std::set_difference(after.environment.begin(), after.environment.end(), before.environment.begin(),
                        before.environment.end(), std::back_inserter(added));
    for (const auto& e : gone) out += "environment lost " + e + "\n";
    for (const auto& e : added) out += "environment gained " + e + "\n";
    for (int n = 1; n < NSIG; ++n)
        if (before.handlers[n] != after.handlers[n])
            out += std::string("the disposition of signal ") + std::to_string(n) + " (" + strsignal(n) + ") changed\n";
    return out;
}

struct process_guard : testing::EmptyTestEventListener {
    process_state before;
    void OnTestStart(const testing::TestInfo&) override { before = process_state::now(); }
    void OnTestEnd(const testing::TestInfo&) override {
        const std::string changed = changes(before, process_state::now());
        if (!changed.empty()) ADD_FAILURE() << "the test left the process changed:\n" << changed;
    }
};

// After the result printer: the ends of a test are told in reverse order, so the printer
// hears of a test's end after the guard and reports the guard's failure with it.
//
// SIGPIPE is ignored from the start, as the station ignores it (prepare_process) and as
// libcups and libmosquitto make any process that uses them, once and for good: a peer
// that goes away is a failed write, never the death of the whole suite, and the first
// test to reach such a library changes nothing. The programs the tests start get the
// default back, as a shell gives it (test::run_binary).
const bool installed = [] {
    std::signal(SIGPIPE, SIG_IGN);
    testing::UnitTest::GetInstance()->listeners().Append(new process_guard);
    return true;
}();

}  // namespace
