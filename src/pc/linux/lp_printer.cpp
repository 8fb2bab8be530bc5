// A real printer on a Linux lp (parallel port) or usblp (USB) device. The status comes
// from LPGETSTATUS, mapped onto the BIOS bits; bytes go out with non-blocking writes, so
// a printer that stops taking them reads as busy instead of hanging the program. A
// device that cannot be opened or disappears reads as a printer with an I/O error (told
// on stderr with the system's reason and what it means for a printer); the next
// initialisation tries to open it again. Only character devices and pipes are opened: a
// regular file or a block device written from its start would be overwritten.
#include "pc/linux/lp_group.h"
#include "pc/sim/printer_backends.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace pc {
namespace {

constexpr unsigned LP_MAJOR_NUMBER = 6;
constexpr unsigned USBLP_MAJOR_NUMBER = 180;

enum class lines { lp, usblp, none };

struct opened_device {
    int fd = -1;
    lines kind = lines::none;
    device_check check;
};

device_check not_a_printer(const struct stat& st) {
    const char* what = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISREG(st.st_mode)  ? "a regular file (file:PATH appends the printouts to a file)"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "no device";
    return {device_check::not_a_printer, std::string("not a printer: ") + what, ""};
}

bool printer_like(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode); }

// Opens path for writing as the printer writes to it, or says why not.
opened_device open_printer_device(const std::string& path) {
    opened_device d;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        const int err = errno;
        d.check =
            err == ENOENT || err == ENOTDIR
                ? device_check{device_check::absent, "no such device: is the printer connected and switched on?", ""}
            : err == EACCES ? device_check{device_check::no_access, "permission denied: " + lp_group_advice(), ""}
                            : device_check{device_check::unusable, "", ""};
        d.check.reason = std::strerror(err);
        return d;
    }
    if (!printer_like(st)) {
        d.check = not_a_printer(st);
        return d;
    }
    d.fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (d.fd < 0) {
        const int err = errno;
        const bool pipe = S_ISFIFO(st.st_mode);
        switch (err) {
            case EACCES:
            case EPERM: d.check = {device_check::no_access, "permission denied: " + lp_group_advice(), ""}; break;
            case ENXIO:
            case ENODEV:
                d.check = {device_check::absent,
                           pipe ? "a pipe that nobody reads yet"
                                : "no such device: no printer answers at this device node (is it connected and "
                                  "switched on, and its driver, lp or usblp, loaded?)",
                           ""};
                break;
            case EBUSY:
                d.check = {device_check::unusable, "busy: another program has the printer open (a print spooler?)", ""};
                break;
            case ENOSPC: d.check = {device_check::unusable, "the printer is out of paper", ""}; break;
            default: d.check = {device_check::unusable, "", ""};
        }
        d.check.reason = std::strerror(err);
        return d;
    }
    // What was opened, which may differ from what stat saw a moment ago.
    if (fstat(d.fd, &st) != 0 || !printer_like(st)) {
        d.check = not_a_printer(st);
        close(d.fd);
        d.fd = -1;
        return d;
    }
    if (S_ISFIFO(st.st_mode)) {
        // A pipe whose reader went away must fail the write, not kill the program.
        std::signal(SIGPIPE, SIG_IGN);
        d.check = {device_check::no_status, "a pipe: its reader gets the bytes; no printer status lines", ""};
        return d;
    }
    unsigned major_number = major(st.st_rdev);
    int raw = 0;
    if (major_number == USBLP_MAJOR_NUMBER) {
        d.kind = lines::usblp;
        d.check = {device_check::printer, "a USB printer (usblp)", ""};
    } else if (major_number == LP_MAJOR_NUMBER) {
        d.kind = lines::lp;
        d.check = {device_check::printer, "a parallel-port printer (lp)", ""};
    } else if (ioctl(d.fd, LPGETSTATUS, &raw) == 0) {
        // Another character device: use its status if it answers LPGETSTATUS.
        d.kind = lines::lp;
        d.check = {device_check::printer,
                   "a printer device (character device " + std::to_string(major_number) + ":" +
                       std::to_string(minor(st.st_rdev)) + ")",
                   ""};
    } else {
        d.check = {device_check::no_status,
                   "a character device without printer status lines: it takes the bytes and always reads ready", ""};
    }
    return d;
}

class device_printer final : public printer_device {
public:
    explicit device_printer(std::string path) : path_(std::move(path)) { open_device(); }
    const device_check& found() const { return found_; }
    ~device_printer() override { shutdown(); }

    uint8_t init() override {
        if (fd_ < 0 && !open_device()) report_file(path_, found_.line());
        if (fd_ >= 0 && kind_ == lines::lp) ioctl(fd_, LPRESET);
        return status();
    }

    uint8_t status() override {
        if (fd_ < 0) return PRINTER_IO_ERROR;
        if (pending_ >= 0 && !write_byte(uint8_t(pending_))) {
            if (fd_ < 0) return PRINTER_IO_ERROR;
        }
        uint8_t bios = PRINTER_READY;
        if (kind_ != lines::none) {
            int raw = 0;
            if (ioctl(fd_, LPGETSTATUS, &raw) != 0) {
                if (errno == ENOTTY || errno == EINVAL) {
                    kind_ = lines::none;  // no status lines: ready whenever it takes bytes
                } else {
                    vanish();
                    return PRINTER_IO_ERROR;
                }
            } else {
                bios = kind_ == lines::usblp ? bios_status_from_usblp(raw) : bios_status_from_lp(raw);
            }
        }
        if (pending_ >= 0) bios &= uint8_t(~PRINTER_NOT_BUSY);
        return bios;
    }

    uint8_t print(uint8_t byte) override {
        if (fd_ < 0) return PRINTER_IO_ERROR | PRINTER_TIMEOUT;
        // A byte the device still holds back goes first; while it waits, this one is refused.
        if (pending_ >= 0 && !write_byte(uint8_t(pending_)))
            return (fd_ < 0 ? PRINTER_IO_ERROR : status()) | PRINTER_TIMEOUT;
        write_byte(byte);
        if (fd_ < 0) return PRINTER_IO_ERROR | PRINTER_TIMEOUT;
        return status();
    }

    void shutdown() override {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;
    lines kind_ = lines::none;
    int pending_ = -1;  // a byte the device would not take yet; it goes out first
    device_check found_;  // what the last open found

    bool open_device() {
        opened_device d = open_printer_device(path_);
        fd_ = d.fd;
        kind_ = d.kind;
        found_ = d.check;
        return fd_ >= 0;
    }

    void vanish() {
        report_file(path_, std::strerror(errno));
        close(fd_);
        fd_ = -1;
        pending_ = -1;
    }

    // True when the byte went out. A device that is busy keeps it as the pending byte;
    // one that fails is closed.
    bool write_byte(uint8_t byte) {
        for (;;) {
            ssize_t n = write(fd_, &byte, 1);
            if (n == 1) {
                pending_ = -1;
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
                pending_ = byte;
                return false;
            }
            vanish();
            return false;
        }
    }
};

}  // namespace

std::string device_check::line() const {
    if (reason.empty()) return words;
    return words.empty() ? reason : reason + " (" + words + ")";
}

std::unique_ptr<printer_device> make_device_printer(const std::string& path, device_check* found) {
    auto printer = std::make_unique<device_printer>(path);
    if (found) *found = printer->found();
    return printer;
}

device_check check_device_printer(const std::string& path) {
    opened_device d = open_printer_device(path);
    if (d.fd >= 0) close(d.fd);
    return d.check;
}

}  // namespace pc
