// The picture printer: each printout, from the printer's initialisation to its form
// feed, kept as DIR/printout-N.prn and drawn as DIR/printout-N.png. N counts on from the
// highest number already in DIR, so earlier printouts are never overwritten.
#include "pc/files.h"
#include "pc/sim/escp_renderer.h"
#include "pc/sim/printer_backends.h"
#include "pc/sim/printout_end.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace pc {
namespace {

namespace fs = std::filesystem;

class png_printer final : public printer_device {
public:
    // tell_saved: a line on stderr names the files of each printout (a printout kept for
    // another printer that failed says so in its own line instead).
    explicit png_printer(std::string dir, bool tell_saved = true) : dir_(std::move(dir)), tell_saved_(tell_saved) {}
    ~png_printer() override { shutdown(); }

    uint8_t init() override {
        finish();
        failed_ = false;
        return status();
    }

    uint8_t status() override { return failed_ ? PRINTER_IO_ERROR | PRINTER_SELECTED : PRINTER_READY; }

    uint8_t print(uint8_t byte) override {
        if (failed_) return status() | PRINTER_TIMEOUT;
        if (!prn_.is_open() && !start()) return status() | PRINTER_TIMEOUT;
        bytes_.push_back(byte);
        if (!prn_.write(&byte, 1)) fail(name_ + ".prn", prn_.why());
        if (end_.take(byte)) finish();
        return status();
    }

    void shutdown() override { finish(); }

    const std::string& name() const { return name_; }
    bool failed() const { return failed_; }

private:
    std::string dir_;
    bool tell_saved_;
    std::string name_;  // DIR/printout-N without its extension
    files::replacement prn_;  // DIR/printout-N.prn, in place once the printout is whole
    std::vector<uint8_t> bytes_;
    bool failed_ = false;
    printout_end end_;

    void fail(const std::string& path, const std::string& why) {
        report_file(path, why);
        failed_ = true;
    }

    int next_number() const {
        int highest = 0;
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(dir_, ec)) {
            std::string file = e.path().filename().string();
            int n = 0;
            char ext[5] = {};
            if (std::sscanf(file.c_str(), "printout-%d.%4s", &n, ext) == 2 && n > highest) highest = n;
        }
        return highest + 1;
    }

    bool start() {
        std::error_code ec;
        fs::create_directories(dir_, ec);
        name_ = dir_ + "/printout-" + std::to_string(next_number());
        if (!prn_.open(name_ + ".prn")) {
            fail(name_ + ".prn", prn_.why());
            return false;
        }
        bytes_.clear();
        end_.reset();
        return true;
    }

    void finish() {
        if (!prn_.is_open()) return;
        const bool told = failed_;  // a byte that could not be written was told already
        const bool prn_kept = prn_.commit() && !told;
        if (!prn_kept && !told) fail(name_ + ".prn", prn_.why());
        // Each page is written as soon as it is drawn: one page image held at a time.
        std::string saved;
        escp::problems issues = escp::render_pages(bytes_.data(), bytes_.size(), [&](size_t i, escp::page& sheet) {
            std::string png = name_ + (i == 0 ? "" : "-" + std::to_string(i + 1)) + ".png";
            std::string why;
            if (escp::write_page_png(png, sheet, &why)) saved += (saved.empty() ? "" : ", ") + png;
            else fail(png, why);
            return true;
        });
        if (issues.any())
            std::fprintf(stderr, "quarlen: printer: %s.prn: %s\n", name_.c_str(), escp::describe(issues).c_str());
        if (!saved.empty() && tell_saved_)
            std::fprintf(stderr, "%s: printout saved as %s%s\n", program_name(), saved.c_str(),
                         prn_kept ? (" (its ESC/P bytes in " + name_ + ".prn)").c_str() : "");
        bytes_.clear();
    }
};

}  // namespace

std::unique_ptr<printer_device> make_png_printer(const std::string& dir, std::string& error) {
    std::error_code made, ec;
    fs::create_directories(dir, made);
    if (!fs::is_directory(dir, ec)) {
        error = "--printer png: cannot create the folder " + dir + (made ? ": " + made.message() : "");
        return nullptr;
    }
    return std::make_unique<png_printer>(dir.empty() ? "." : dir);
}

std::string keep_printout(const std::string& dir, const std::vector<uint8_t>& stream) {
    std::string error;
    if (!make_png_printer(dir, error)) {
        std::fprintf(stderr, "quarlen: printer: %s\n", error.c_str());
        return "";
    }
    png_printer keeper(dir.empty() ? "." : dir, false);
    for (uint8_t byte : stream) keeper.print(byte);
    keeper.shutdown();
    return keeper.failed() ? "" : keeper.name();
}

}  // namespace pc
