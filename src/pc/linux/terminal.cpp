// STUB: replaced by the terminal console and keyboard.
#include "pc/platform.h"

#include <cstdio>

namespace pc {
namespace {
struct stdout_console final : console_device {
    key_source* keys;
    explicit stdout_console(key_source* k) : keys(k) {}
    void clear() override {}
    void write(const char* text) override { std::fputs(text, stdout); }
    void write_at(int, int, const char* text) override { std::fputs(text, stdout); }
    uint8_t read_key() override { return keys ? keys->read() : uint8_t(std::getchar()); }
    void normal_cursor() override {}
};
struct stdin_keys final : key_source {
    bool waiting() override { return false; }
    uint8_t read() override { return uint8_t(std::getchar()); }
};
}  // namespace

std::unique_ptr<console_device> make_terminal_console(key_source* script_keys) {
    return std::make_unique<stdout_console>(script_keys);
}
std::unique_ptr<key_source> make_terminal_keys() { return std::make_unique<stdin_keys>(); }
}  // namespace pc
