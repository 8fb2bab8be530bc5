// STUB: replaced by the key-script parser. Only a blank script is understood here.
#include "pc/platform.h"

#include <cstdio>

namespace pc {
namespace {
struct empty_script final : key_source {
    bool waiting() override { return false; }
    uint8_t read() override {
        std::fputs("quarlen: the key script ran out\n", stderr);
        pc_end_program(3);
    }
};
}  // namespace

std::unique_ptr<key_source> make_script_keys(const std::string& text, const std::string&, std::string& error) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::make_unique<empty_script>();
    error = "key scripts are not built yet";
    return nullptr;
}
}  // namespace pc
