#include "pc/platform.h"

namespace pc {
namespace {
// Headless: the tone log in pc.cpp is all there is.
struct log_speaker final : speaker_device {
    void tone(unsigned) override {}
    void off() override {}
};
}  // namespace

std::unique_ptr<speaker_device> make_log_speaker() { return std::make_unique<log_speaker>(); }
}  // namespace pc
