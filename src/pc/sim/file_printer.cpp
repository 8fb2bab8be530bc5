// The file printer: every byte appended to a file, with faults to order (paper that runs
// out after N bytes, a printer stuck busy, an I/O error).
#include "pc/sim/printer_backends.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pc {
namespace {

class file_printer final : public printer_device {
public:
    file_printer(std::FILE* out, const file_printer_options& opts) : out_(out), opts_(opts) {}
    ~file_printer() override { shutdown(); }

    uint8_t init() override { return status(); }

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
        // Line ends, the form feed and a fault push the stream out, so the file holds
        // every accepted byte whenever the program stops or waits.
        uint8_t after = status();
        if (byte == 10 || byte == 12 || byte == 13 || after != PRINTER_READY) std::fflush(out_);
        return after;
    }

    void shutdown() override {
        if (out_) std::fclose(out_);
        out_ = nullptr;
    }

private:
    std::FILE* out_;
    file_printer_options opts_;
    long long sent_ = 0;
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
