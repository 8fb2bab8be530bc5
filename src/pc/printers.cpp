// STUB: replaced by the printer bindings (file, device, png).
#include "pc/platform.h"

namespace pc {
namespace {
struct ready_printer final : printer_device {
    uint8_t init() override { return 0x90; }
    uint8_t status() override { return 0x90; }
    uint8_t print(uint8_t) override { return 0x90; }
};
}  // namespace

std::unique_ptr<printer_device> make_printer(const std::string&, std::string&) {
    return std::make_unique<ready_printer>();
}
}  // namespace pc
