// A real parallel port through Linux ppdev: the port is claimed exclusively for the
// whole run and released when the device goes. PPRSTATUS gives the raw status register,
// in which the converter's STATUS_DATA and STATUS_LOOPBACK read as plain line levels.
// /dev/parportN numbers follow detection order, not the base address.
#include "pc/platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pc {
namespace {

struct ppdev_port final : port_device {
    int fd;
    explicit ppdev_port(int f) : fd(f) {}
    ~ppdev_port() override {
        ::ioctl(fd, PPRELEASE);
        ::close(fd);
    }
    void out(int reg, uint8_t value) override {
        if (reg != LPT_DATA) return;  // only the data register is written
        unsigned char b = value;
        ::ioctl(fd, PPWDATA, &b);
    }
    uint8_t in(int reg) override {
        unsigned char b = LPT_FLOATING;  // a failed read answers like an absent port
        if (::ioctl(fd, reg == LPT_DATA ? PPRDATA : PPRSTATUS, &b) != 0) return LPT_FLOATING;
        return b;
    }
};

std::string why_not(const std::string& device, const char* step, int err) {
    std::string line = "ppdev " + device + ": " + step + ": " + std::strerror(err);
    switch (err) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return line + " (no such parallel port; is the parport_pc module loaded?)";
        case EACCES:
        case EPERM:
            return line + " (the user needs to be in the lp group: usermod -aG lp USER, then log in again)";
        case EBUSY:
            return line + " (another driver, usually lp, holds the port: rmmod lp)";
        case ENOTTY:
        case EINVAL:
            return line + " (not a ppdev parallel port device)";
        default:
            return line;
    }
}

}  // namespace

std::unique_ptr<port_device> make_ppdev_port(const std::string& device, std::string& error) {
    int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = why_not(device, "cannot open", errno);
        return nullptr;
    }
    if (::ioctl(fd, PPEXCL) != 0) {
        error = why_not(device, "cannot ask for exclusive use", errno);
        ::close(fd);
        return nullptr;
    }
    if (::ioctl(fd, PPCLAIM) != 0) {
        error = why_not(device, "cannot claim the port", errno);
        ::close(fd);
        return nullptr;
    }
    int forward = 0;  // drive the data lines (a port may be left in reverse mode)
    ::ioctl(fd, PPDATADIR, &forward);
    return std::make_unique<ppdev_port>(fd);
}

}  // namespace pc
