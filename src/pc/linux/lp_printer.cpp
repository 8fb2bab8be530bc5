// A real printer on a Linux lp (parallel port) or usblp (USB) device. The status comes
// from LPGETSTATUS, mapped onto the BIOS bits; bytes go out with non-blocking writes, so
// a printer that stops taking them reads as busy instead of hanging the program. A
// device that cannot be opened or disappears reads as a printer with an I/O error (told
// once on stderr with the system's reason); the next initialisation tries to open it
// again.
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

class device_printer final : public printer_device {
public:
    explicit device_printer(std::string path) : path_(std::move(path)) { open_device(); }
    ~device_printer() override { shutdown(); }

    uint8_t init() override {
        if (fd_ < 0) open_device();
        if (fd_ >= 0 && kind_ == kind::lp) ioctl(fd_, LPRESET);
        return status();
    }

    uint8_t status() override {
        if (fd_ < 0) return PRINTER_IO_ERROR;
        if (pending_ >= 0 && !write_byte(uint8_t(pending_))) {
            if (fd_ < 0) return PRINTER_IO_ERROR;
        }
        uint8_t bios = PRINTER_READY;
        if (kind_ != kind::plain) {
            int raw = 0;
            if (ioctl(fd_, LPGETSTATUS, &raw) != 0) {
                if (errno == ENOTTY || errno == EINVAL) {
                    kind_ = kind::plain;  // no status lines: ready whenever it takes bytes
                } else {
                    vanish();
                    return PRINTER_IO_ERROR;
                }
            } else {
                bios = kind_ == kind::usblp ? bios_status_from_usblp(raw) : bios_status_from_lp(raw);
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
    enum class kind { lp, usblp, plain };
    std::string path_;
    int fd_ = -1;
    kind kind_ = kind::plain;
    int pending_ = -1;  // a byte the device would not take yet; it goes out first

    void open_device() {
        fd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) {
            report_file(path_, std::strerror(errno));
            return;
        }
        struct stat st{};
        kind_ = kind::plain;
        if (fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode)) {
            unsigned major_number = major(st.st_rdev);
            kind_ = major_number == USBLP_MAJOR_NUMBER ? kind::usblp : kind::lp;
            if (major_number != LP_MAJOR_NUMBER && major_number != USBLP_MAJOR_NUMBER) {
                // Another character device: use its status if it answers LPGETSTATUS.
                int raw = 0;
                if (ioctl(fd_, LPGETSTATUS, &raw) != 0) kind_ = kind::plain;
            }
        }
        // A pipe whose reader went away must fail the write, not kill the program.
        if (fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode)) std::signal(SIGPIPE, SIG_IGN);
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

std::unique_ptr<printer_device> make_device_printer(const std::string& path) {
    return std::make_unique<device_printer>(path);
}

}  // namespace pc
