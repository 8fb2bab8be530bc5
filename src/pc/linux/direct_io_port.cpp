// A real parallel port through direct port I/O: ioperm for the port's data and status
// registers, then inb/outb. It needs root or CAP_SYS_RAWIO, and kernel lockdown (Secure
// Boot) refuses it to everyone.
#include "pc/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define QUARLEN_HAVE_PORT_IO 1
#endif

namespace pc {

#ifdef QUARLEN_HAVE_PORT_IO
namespace {
constexpr unsigned long REGISTERS = LPT_STATUS + 1;  // data and status

struct direct_io_port final : port_device {
    uint16_t base;
    explicit direct_io_port(uint16_t b) : base(b) {}
    ~direct_io_port() override { ::ioperm(base, REGISTERS, 0); }
    void out(int reg, uint8_t value) override { outb(value, static_cast<uint16_t>(base + reg)); }
    uint8_t in(int reg) override { return inb(static_cast<uint16_t>(base + reg)); }
};
}  // namespace

std::unique_ptr<port_device> make_direct_io_port(uint16_t base, std::string& error) {
    if (::ioperm(base, REGISTERS, 1) != 0) {
        char where[8];
        std::snprintf(where, sizeof where, "0x%03X", base);
        error = std::string("io: no access to ports ") + where + ": " + std::strerror(errno) +
                " (direct port I/O needs root or CAP_SYS_RAWIO and fails under kernel lockdown;"
                " use ppdev instead)";
        return nullptr;
    }
    return std::make_unique<direct_io_port>(base);
}
#else
std::unique_ptr<port_device> make_direct_io_port(uint16_t, std::string& error) {
    error = "io: direct port I/O exists only on x86 PCs; use ppdev instead";
    return nullptr;
}
#endif

}  // namespace pc
