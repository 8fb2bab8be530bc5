// The file printer: every byte appended to a file, with faults to order (paper that runs
// out after N bytes, a printer stuck busy, an I/O error).
//
// Each byte goes to the file as it is accepted, and each write is checked: a full disk
// or a device that refuses bytes is a printer with an I/O error from then on, told once
// on stderr. A FIFO or device is opened without blocking: one that takes nothing just
// now reads as busy, one nobody reads as an I/O error until a printout finds it open.
// When the file is a regular one, stderr says after each printout how much of it was
// appended there.
#include "pc/files.h"
#include "pc/sim/printer_backends.h"
#include "pc/sim/printout_end.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {
namespace {

class file_printer final : public printer_device {
public:
    file_printer(int fd, const file_printer_options& opts) : fd_(fd), opts_(opts) { note_kind(); }
    ~file_printer() override { shutdown(); }

    uint8_t init() override {
        report();
        end_.reset();
        if (fd_ < 0) reopen();
        return status();
    }

    uint8_t status() override {
        if (opts_.error || failed_ || fd_ < 0) return PRINTER_IO_ERROR | PRINTER_SELECTED;
        if (opts_.stuck) return PRINTER_SELECTED;
        if (opts_.paper >= 0 && sent_ >= opts_.paper) return PRINTER_PAPER_OUT | PRINTER_IO_ERROR;
        if (pending_ >= 0 && !push(uint8_t(pending_))) return failed_ ? status() : PRINTER_SELECTED;
        return PRINTER_READY;
    }

    uint8_t print(uint8_t byte) override {
        uint8_t before = status();
        if (!(before & PRINTER_NOT_BUSY) || (before & PRINTER_PAPER_OUT)) return before | PRINTER_TIMEOUT;
        ++sent_;
        ++unreported_;
        push(byte);
        if (end_.take(byte)) report();
        return status();
    }

    void shutdown() override {
        report();
        if (fd_ >= 0 && ::close(fd_) != 0 && !failed_) tell(std::strerror(errno));
        fd_ = -1;
    }

private:
    int fd_;
    file_printer_options opts_;
    long long sent_ = 0;
    int pending_ = -1;  // a byte a FIFO or device would not take yet; it goes out first
    bool failed_ = false;  // a write failed: an I/O error from now on
    bool regular_ = false;  // the file is a regular one (not /dev/null, not a FIFO)
    long long unreported_ = 0;  // bytes taken since the last report
    printout_end end_;

    void tell(const std::string& why) { report_file(opts_.path, why); }

    void note_kind() {
        struct stat st {};
        regular_ = fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    }

    // The bytes of the printout that ended, named with the file they went to.
    void report() {
        if (unreported_ > 0 && regular_ && !failed_)
            std::fprintf(stderr, "%s: printout appended to %s (%lld bytes)\n", program_name(), opts_.path.c_str(),
                         unreported_);
        unreported_ = 0;
    }

    void reopen() {
        std::string why;
        int error = 0;
        fd_ = files::open_append(opts_.path, why, error);
        if (fd_ < 0) tell(why);
        note_kind();
        failed_ = false;
        pending_ = -1;
    }

    // True when the byte went out; a full pipe keeps it pending, an error fails the printer.
    bool push(uint8_t byte) {
        for (;;) {
            ssize_t n = ::write(fd_, &byte, 1);
            if (n == 1) {
                pending_ = -1;
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pending_ = byte;
                return false;
            }
            tell(std::strerror(n < 0 ? errno : EIO));
            failed_ = true;
            pending_ = -1;
            return false;
        }
    }
};

}  // namespace

std::unique_ptr<printer_device> make_file_printer(const file_printer_options& opts, std::string& error) {
    std::string why;
    int err = 0;
    int fd = files::open_append(opts.path, why, err);
    if (fd < 0) {
        // A FIFO nobody reads yet, or a device that is off, may be there at the printout.
        struct stat st {};
        const bool special = ::stat(opts.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        if (!special) {
            error = "--printer file: cannot open " + opts.path + ": " + why;
            return nullptr;
        }
        report_file(opts.path, why);
    }
    return std::make_unique<file_printer>(fd, opts);
}

}  // namespace pc
