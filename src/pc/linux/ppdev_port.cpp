// A real parallel port through Linux ppdev: the port is claimed exclusively for the
// whole run and released when the device goes. PPRSTATUS gives the raw status register,
// in which the converter's STATUS_DATA and STATUS_LOOPBACK read as plain line levels.
// /dev/parportN numbers follow detection order, not the base address.
//
// What each step's failure means: open fails only for the device node itself (missing,
// no driver behind it, no permission); open succeeds even when no port has that number,
// and PPEXCL only sets a flag. The port is registered at the first PPCLAIM, which fails
// with ENXIO both when no port has the number and when the exclusive registration is
// refused because another driver (usually lp) is registered on the port; the kernel's
// own list in /proc/sys/dev/parport tells the two apart.
#include "pc/linux/ppdev_port.h"
#include "pc/linux/lp_group.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace pc {
namespace {

struct ppdev_port final : port_device {
    ppdev_calls calls;
    int fd;
    ppdev_port(const ppdev_calls& c, int f) : calls(c), fd(f) {}
    ~ppdev_port() override {
        calls.ioctl(fd, PPRELEASE, nullptr);
        calls.close(fd);
    }
    void out(int reg, uint8_t value) override {
        if (reg != LPT_DATA) return;  // only the data register is written
        unsigned char b = value;
        calls.ioctl(fd, PPWDATA, &b);
    }
    uint8_t in(int reg) override {
        unsigned char b = LPT_FLOATING;  // a failed read answers like an absent port
        if (calls.ioctl(fd, reg == LPT_DATA ? PPRDATA : PPRSTATUS, &b) != 0) return LPT_FLOATING;
        return b;
    }
};

int system_open(const char* path, int flags) { return ::open(path, flags); }
int system_ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }

// The entries of a folder, sorted, without . and ..; false when it cannot be read.
bool folder_entries(const std::string& path, std::vector<std::string>& names) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

const char* const NOT_PPDEV = "not a ppdev parallel-port device (those are /dev/parportN)";

std::string why_open_failed(int err) {
    switch (err) {
        case ENOENT:
            return "no such device node; the ppdev module makes /dev/parportN for each port the kernel "
                   "found (modprobe ppdev; the ports are listed in /proc/sys/dev/parport)";
        case ENODEV:
        case ENXIO:
            return "no driver behind the device node (modprobe ppdev, and parport_pc for a port on the "
                   "main board)";
        case EACCES:
        case EPERM: return lp_group_advice();
        case EISDIR:
        case ENOTDIR: return NOT_PPDEV;
        default: return "";
    }
}

// PPCLAIM's ENXIO: which of its two causes the kernel's list of ports shows, and how the
// user can see it.
std::string why_claim_refused(const ppdev_calls& calls, int fd) {
    const std::string proc = calls.proc_dir;
    const std::string both = "either no parallel port has this number (the kernel's ports are in " + proc +
                             ") or another driver, usually lp, holds it (lsmod | grep lp; rmmod lp frees it)";
    struct stat st {};
    if (calls.fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return both;
    const std::string port = "parport" + std::to_string(minor(st.st_rdev));
    std::vector<std::string> ports;  // the folder also holds the kernel's defaults
    if (!folder_entries(proc, ports)) return both;
    std::erase_if(ports, [](const std::string& name) { return name.rfind("parport", 0) != 0; });
    if (std::find(ports.begin(), ports.end(), port) == ports.end())
        return "the kernel has no parallel port " + port + " (" + proc + " lists " +
               (ports.empty() ? std::string("none; is parport_pc loaded?") : joined(ports)) + ")";
    std::vector<std::string> drivers;
    folder_entries(proc + "/" + port + "/devices", drivers);
    drivers.erase(std::remove(drivers.begin(), drivers.end(), "active"), drivers.end());
    if (drivers.empty()) return both;
    std::string text = port + " is held by " + joined(drivers) + " (" + proc + "/" + port + "/devices)";
    if (std::find(drivers.begin(), drivers.end(), "lp") != drivers.end())
        text += ": the printer driver lp; lsmod | grep lp shows it, rmmod lp (as root) frees the port";
    else text += ": another driver or program; fuser -v /dev/" + port + " shows a program";
    return text;
}

std::string failure(const std::string& device, const char* step, int err, const std::string& meaning) {
    std::string line = "ppdev " + device + ": " + step + ": " + std::strerror(err);
    return meaning.empty() ? line : line + ": " + meaning;
}

}  // namespace

const ppdev_calls& system_ppdev_calls() {
    static const ppdev_calls calls{system_open, system_ioctl, ::close, ::fstat, "/proc/sys/dev/parport"};
    return calls;
}

std::unique_ptr<port_device> make_ppdev_port(const std::string& device, std::string& error, const ppdev_calls& calls) {
    int fd = calls.open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        error = failure(device, "cannot open", err, why_open_failed(err));
        return nullptr;
    }
    if (calls.ioctl(fd, PPEXCL, nullptr) != 0) {
        int err = errno;
        error = failure(device, "cannot ask for exclusive use", err, err == ENOTTY || err == EINVAL ? NOT_PPDEV : "");
        calls.close(fd);
        return nullptr;
    }
    if (calls.ioctl(fd, PPCLAIM, nullptr) != 0) {
        int err = errno;
        std::string meaning = err == ENXIO                     ? why_claim_refused(calls, fd)
                              : err == ENOTTY || err == EINVAL ? NOT_PPDEV
                                                               : "";
        error = failure(device, "cannot claim the port", err, meaning);
        calls.close(fd);
        return nullptr;
    }
    int forward = 0;  // drive the data lines (a port may be left in reverse mode)
    calls.ioctl(fd, PPDATADIR, &forward);
    return std::make_unique<ppdev_port>(calls, fd);
}

}  // namespace pc
