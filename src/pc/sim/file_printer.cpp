// The file printer: every byte appended to a file, with faults to order (paper that runs
// out after N bytes, a printer stuck busy, an I/O error). When the file is a regular one,
// stderr says after each printout how much of it was appended there.
#include "pc/sim/printer_backends.h"
#include "pc/sim/printout_end.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace pc {
namespace {

class file_printer final : public printer_device {
public:
    file_printer(std::FILE* out, const file_printer_options& opts) : out_(out), opts_(opts) {
        struct stat st{};
        report_ = fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode);
    }
    ~file_printer() override { shutdown(); }

    uint8_t init() override {
        report();
        end_.reset();
        return status();
    }

    uint8_t status() override {
        if (opts_.error) return PRINTER_IO_ERROR | PRINTER_SELECTED;
        if (opts_.stuck) return PRINTER_SELECTED;
        if (opts_.paper >= 0 && sent_ >= opts_.paper) return PRINTER_PAPER_OUT | PRINTER_IO_ERROR;
        return PRINTER_READY;
    }

    uint8_t print(uint8_t byte) override {
        uint8_t before = status();
        if (!(before & PRINTER_NOT_BUSY) || (before & PRINTER_PAPER_OUT) || !out_)
            return before | PRINTER_TIMEOUT;
        std::fputc(byte, out_);
        ++sent_;
        ++unreported_;
        // Line ends, the form feed and a fault push the stream out, so the file holds
        // every accepted byte whenever the program stops or waits.
        uint8_t after = status();
        if (byte == 10 || byte == 12 || byte == 13 || after != PRINTER_READY) std::fflush(out_);
        if (end_.take(byte)) report();
        return after;
    }

    void shutdown() override {
        report();
        if (out_) std::fclose(out_);
        out_ = nullptr;
    }

private:
    std::FILE* out_;
    file_printer_options opts_;
    long long sent_ = 0;
    bool report_;                // the file is a regular one (not /dev/null, not a pipe)
    long long unreported_ = 0;   // bytes appended since the last report
    printout_end end_;

    // The bytes appended since the last report, named with the file they went to.
    void report() {
        if (unreported_ == 0 || !out_) return;
        if (report_)
            std::fprintf(stderr, "quarlen: printout appended to %s (%lld bytes)\n", opts_.path.c_str(), unreported_);
        unreported_ = 0;
    }
};

}  // namespace

std::unique_ptr<printer_device> make_file_printer(const file_printer_options& opts, std::string& error) {
    std::FILE* out = std::fopen(opts.path.c_str(), "ab");
    if (!out) {
        error = "--printer file: cannot open " + opts.path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<file_printer>(out, opts);
}

}  // namespace pc
