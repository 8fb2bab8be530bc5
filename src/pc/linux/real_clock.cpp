// The real clock of a window run. Waits sleep to absolute deadlines on CLOCK_MONOTONIC,
// each 1 ms after the last, so the time spent between two waits is absorbed instead of
// added: 9000 waits of 1 ms take 9 s, not 9 s plus the loop's work and the sleeps'
// lateness. A deadline that fell far behind (after a blocking read, say) starts afresh
// from now rather than letting the waits that follow return at once to catch up.
//
// A wait for a key is one sleep to the deadline its 1-ms waits would reach, on a futex
// that the keyboard raises: the thread wakes once at the end, or at once for a key, never
// every millisecond in between. Cut short, the deadlines go on from the moment it woke.
#include "pc/platform.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pc {
namespace {

constexpr int64_t NS_PER_MS = 1000000;
constexpr int64_t NS_PER_S = 1000000000;
constexpr int64_t RESYNC_BEHIND_NS = 10 * NS_PER_MS;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is 32 bits");

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * NS_PER_S + t.tv_nsec;
}

uint32_t* futex_word(wake_signal& wake) { return reinterpret_cast<uint32_t*>(&wake.raised); }

// Sleeps until the absolute CLOCK_MONOTONIC time until_ns or until wake is raised; true
// when raised. FUTEX_WAIT_BITSET takes an absolute deadline on CLOCK_MONOTONIC.
bool sleep_on(wake_signal& wake, int64_t until_ns) {
    const timespec until{time_t(until_ns / NS_PER_S), long(until_ns % NS_PER_S)};
    while (wake.raised.load() == 0) {
        long r = syscall(SYS_futex, futex_word(wake), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, 0u, &until, nullptr,
                         FUTEX_BITSET_MATCH_ANY);
        if (r == -1 && errno == ETIMEDOUT) return wake.raised.load() != 0;
        // EINTR, EAGAIN (raised meanwhile) or a wake: look at the word again
    }
    return true;
}

struct real_clock final : clock_source {
    int64_t deadline_ns;

    real_clock() {
        // The kernel may otherwise let each sleep run ~50 us long. The slack is the
        // calling thread's: the program's, which binds the PC and does every wait.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        deadline_ns = monotonic_ns();
    }

    uint64_t now_us() override { return uint64_t(monotonic_ns() / 1000); }

    // The deadline that ms more 1-ms waits reach, starting afresh when far behind.
    int64_t deadline_after(unsigned ms) {
        int64_t now = monotonic_ns();
        if (now - deadline_ns > RESYNC_BEHIND_NS) deadline_ns = now;
        return deadline_ns + int64_t(ms) * NS_PER_MS;
    }

    void wait_ms(unsigned ms) override {
        for (unsigned i = 0; i < ms; ++i) {
            deadline_ns = deadline_after(1);
            timespec until{time_t(deadline_ns / NS_PER_S), long(deadline_ns % NS_PER_S)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
            }
        }
    }

    bool sleep(unsigned ms, wake_signal& wake) override {
        const int64_t until = deadline_after(ms);
        if (!sleep_on(wake, until)) {
            deadline_ns = until;
            return false;
        }
        const int64_t now = monotonic_ns();
        deadline_ns = now < until ? now : until;
        return true;
    }

    void port_access() override {}
    bool real_time() const override { return true; }
};

}  // namespace

void wake_signal::raise() {
    raised.store(1);
    syscall(SYS_futex, futex_word(*this), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
}

std::unique_ptr<clock_source> make_real_clock() { return std::make_unique<real_clock>(); }

}  // namespace pc
