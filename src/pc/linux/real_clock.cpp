// The real clock of a window run. Waits sleep to absolute deadlines on CLOCK_MONOTONIC,
// each 1 ms after the last, so the time spent between two waits is absorbed instead of
// added: 9000 waits of 1 ms take 9 s, not 9 s plus the loop's work and the sleeps'
// lateness. A deadline that fell far behind (after a blocking read, say) starts afresh
// from now rather than letting the waits that follow return at once to catch up.
#include "pc/platform.h"

#include <cerrno>
#include <ctime>
#include <sys/prctl.h>

namespace pc {
namespace {

constexpr int64_t NS_PER_MS = 1000000;
constexpr int64_t RESYNC_BEHIND_NS = 10 * NS_PER_MS;

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct real_clock final : clock_source {
    int64_t deadline_ns;

    real_clock() {
        // The kernel may otherwise let each 1-ms sleep run ~50 us long.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        deadline_ns = monotonic_ns();
    }

    uint64_t now_us() override { return uint64_t(monotonic_ns() / 1000); }

    void wait_ms(unsigned ms) override {
        for (unsigned i = 0; i < ms; ++i) {
            int64_t now = monotonic_ns();
            if (now - deadline_ns > RESYNC_BEHIND_NS) deadline_ns = now;
            deadline_ns += NS_PER_MS;
            timespec until{time_t(deadline_ns / 1000000000), long(deadline_ns % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
            }
        }
    }

    void port_access() override {}
    bool real_time() const override { return true; }
};

}  // namespace

std::unique_ptr<clock_source> make_real_clock() { return std::make_unique<real_clock>(); }

}  // namespace pc
