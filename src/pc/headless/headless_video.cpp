#include "pc/platform.h"

namespace pc {
namespace {
// An in-memory screen: a VGA adapter whose best mode is 640x480 with 16 colours.
struct headless_video final : video_device {
    void detect(pc_adapter_kind* adapter, pc_video_mode* best_mode) override {
        *adapter = PC_ADAPTER_VGA;
        *best_mode = PC_MODE_640X480X16;
    }
    const char* open() override { return nullptr; }
    void close() override {}
    void service(bool) override {}
};
}  // namespace

std::unique_ptr<video_device> make_headless_video() { return std::make_unique<headless_video>(); }
}  // namespace pc
