#include "pc/platform.h"

namespace pc {
namespace {
// Virtual time: moves only by delays and port accesses.
struct virtual_clock final : clock_source {
    uint64_t us = 0;
    uint64_t now_us() override { return us; }
    void wait_ms(unsigned ms) override { us += 1000ull * ms; }
    void port_access() override { us += 1; }
};
}  // namespace

std::unique_ptr<clock_source> make_virtual_clock() { return std::make_unique<virtual_clock>(); }
}  // namespace pc
