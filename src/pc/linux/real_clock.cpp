// STUB: replaced by the monotonic clock with absolute 1-ms deadlines.
#include "pc/platform.h"

#include <time.h>

namespace pc {
namespace {
struct real_clock final : clock_source {
    uint64_t now_us() override {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_nsec) / 1000u;
    }
    void wait_ms(unsigned ms) override {
        timespec t{long(ms / 1000), long(ms % 1000) * 1000000L};
        nanosleep(&t, nullptr);
    }
    void port_access() override {}
};
}  // namespace

std::unique_ptr<clock_source> make_real_clock() { return std::make_unique<real_clock>(); }
}  // namespace pc
