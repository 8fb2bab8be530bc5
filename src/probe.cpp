/*
 * Finds the parallel ports of the machine, tests and times them one by one, then reports on the
 * printer. run_probe first binds a headless bench whose own ports are "none", so the pc calls work
 * before a real port is claimed. A candidate that can be claimed is installed as LPT 1, the report
 * functions reach it through LPT1_BASE, and it is taken out before the next one is made. A port
 * that cannot be claimed costs one line of the report and the probe goes on.
 */
#include "probe.h"

#include "acquisition/converter_link.h"
#include "pc/mqtt/publisher.h"
#include "pc/sim/printer_backends.h"
#include "shell/app_state.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point start) { return std::chrono::duration<double>(steady::now() - start).count(); }

std::string hex_base(long base) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", base);
    return text;
}

// "0x378" from /proc, or "" when the kernel does not say.
std::string base_address_of(const std::string& device_name) {
    std::ifstream f("/proc/sys/dev/parport/" + device_name + "/base-addr");
    long base = 0;
    // The stream reads decimal, so a file holding 888 gives "0x378". Only the first number counts;
    // a missing file, text that is no number and a base of 0 all give "".
    if (!(f >> base) || base <= 0) return "";
    return hex_base(base);
}

// Cuts a leading option name, since the report has already named the port or printer: "--lpt1: no
// such device" becomes "no such device". Only the first ": " is cut at, and text that does not
// start with "--" comes back whole.
std::string without_option_prefix(const std::string& error) {
    size_t colon = error.find(": ");
    return error.rfind("--", 0) == 0 && colon != std::string::npos ? error.substr(colon + 2) : error;
}

constexpr uint16_t LPT1_DATA = LPT1_BASE + LPT_DATA;
constexpr uint16_t LPT1_STATUS = LPT1_BASE + LPT_STATUS;

// The presence test's two steps on LPT1: the loop-back with all data lines high, then low.
void report_loopback() {
    // Both steps are needed: a status bit stuck at 1 reads 1 and 1, one stuck at 0 reads 0 and 0,
    // and neither passes. Only 1 then 0 shows that the bit follows the data lines.
    pc_port_out(LPT1_DATA, LINES_ALL_HIGH);
    bool high = pc_port_in(LPT1_STATUS) & STATUS_LOOPBACK;
    pc_port_out(LPT1_DATA, LINES_ALL_LOW);
    bool low = pc_port_in(LPT1_STATUS) & STATUS_LOOPBACK;
    std::printf("  converter loop-back: %s (status bit %d reads %d with data 0x%02X, %d with 0x%02X)\n",
                high && !low ? "answers" : "no converter answers", std::countr_zero(STATUS_LOOPBACK), high,
                LINES_ALL_HIGH, low, LINES_ALL_LOW);
}

void report_timing() {
    constexpr int ACCESSES = 20000;
    steady::time_point start = steady::now();
    for (int i = 0; i < ACCESSES; ++i) (void)pc_port_in(LPT1_STATUS);
    double access_s = seconds_since(start) / ACCESSES;

    app_state.port_base = LPT1_BASE;
    int readings = 0;
    start = steady::now();
    // At least 100 readings and at least 0.2 s, whichever takes longer: at 10 ms a reading the
    // loop runs for 1 s, at 20 us it takes about 10000 readings. The count is never 0 at the
    // division below.
    while (readings < 100 || seconds_since(start) < 0.2) {
        acquire_sample();
        ++readings;
    }
    double reading_s = seconds_since(start) / readings;
    std::printf("  one port access: %.3f us; one reading (25 accesses): %.2f us\n", access_s * 1e6, reading_s * 1e6);
    std::printf("  fastest pace: about %.0f readings a second\n", 1.0 / reading_s);
}

// why: the reason a default binding was chosen; empty for one given with --printer.
void report_printer(const std::string& binding, const std::string& why) {
    std::printf("Printer %s%s:\n", binding.c_str(), why.empty() ? "" : (" (" + why + ")").c_str());
    // A device first says what it is; only a printer or a device that takes bytes has a
    // status worth reading.
    if (binding.rfind("device:", 0) == 0 && binding.size() > 7) {
        pc::device_check found = pc::check_device_printer(binding.substr(7));
        std::printf("  %s\n", (found.words.empty() ? found.reason : found.words).c_str());
        if (found.what != pc::device_check::printer && found.what != pc::device_check::no_status) return;
    }
    std::string error;
    std::unique_ptr<pc::printer_device> printer = pc::make_printer(binding, error);
    if (!printer) {
        std::printf("  cannot be used: %s\n", without_option_prefix(error).c_str());
        return;
    }
    for (const std::string& line : printer->describe()) std::printf("  %s\n", line.c_str());
    uint8_t status = printer->status();
    std::string words;
    auto add = [&](const char* w) { words += words.empty() ? w : std::string(", ") + w; };
    add(status & PRINTER_NOT_BUSY ? "ready (not busy)" : "busy");
    if (status & PRINTER_PAPER_OUT) add("out of paper");
    if (status & PRINTER_IO_ERROR) add("I/O error");
    if (status & PRINTER_SELECTED) add("selected");
    if (status & PRINTER_TIMEOUT) add("time-out");
    std::printf("  status 0x%02X: %s\n", status, words.c_str());
    printer->shutdown();
}

}  // namespace

std::vector<probe_candidate> probe_candidates(const pc::options& opts, const std::string& dev_dir, bool root) {
    std::vector<probe_candidate> found;
    if (!opts.lpt1.empty()) found.push_back({1, opts.lpt1, "--lpt1"});
    if (!opts.lpt2.empty()) found.push_back({2, opts.lpt2, "--lpt2"});
    // Ports named on the command line replace the search, so dev_dir and root then have no effect.
    if (!found.empty()) return found;
    if (DIR* dir = opendir(dev_dir.c_str())) {
        std::vector<std::string> names;
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name.rfind("parport", 0) == 0 && name.size() > 7) names.push_back(name);
        }
        closedir(dir);
        // readdir promises no order. This one is by character, so parport10 comes before parport2.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            std::string base = base_address_of(name);
            found.push_back(
                {1, "ppdev:" + dev_dir + "/" + name, dev_dir + "/" + name + (base.empty() ? "" : " at " + base)});
        }
    }
    if (root) {
        found.push_back({1, "io", "direct I/O at " + hex_base(LPT1_BASE)});
        found.push_back({2, "io", "direct I/O at " + hex_base(LPT2_BASE)});
    }
    return found;
}

int run_probe(const pc::options& opts) {
    pc::options bench;
    bench.video = "headless";
    bench.keys_text = " ";
    bench.lpt1 = bench.lpt2 = "none";
    bench.printer = "file:/dev/null";
    std::string error;
    if (!pc::bind(bench, error)) {
        std::fprintf(stderr, "quarlen: %s\n", error.c_str());
        return 2;
    }
    std::printf("QUARLEN hardware probe\n");
    std::vector<probe_candidate> ports = probe_candidates(opts, "/dev", geteuid() == 0);
    if (ports.empty()) std::printf("No parallel port found: no /dev/parport* device, and direct I/O needs root.\n");
    for (const probe_candidate& c : ports) {
        std::printf("Port %s (%s):\n", c.binding.c_str(), c.where.c_str());
        std::unique_ptr<pc::port_device> port = pc::make_port(c.lpt, c.binding, error);
        if (!port) {
            std::printf("  cannot be claimed: %s\n", without_option_prefix(error).c_str());
            continue;
        }
        // "none" claims nothing: it reads as a missing port does, so it has no speed to measure.
        bool absent = c.binding == "none";
        std::printf(absent ? "  no port: reads as a missing port does\n" : "  claimed\n");
        // Whichever LPT it would serve, the probe drives it at LPT1_BASE.
        pc::set_port(1, std::move(port));
        report_loopback();
        if (!absent) report_timing();
        // Taken out before the next candidate is made, because a ppdev device and direct I/O can
        // be two ways to the same hardware.
        pc::set_port(1, nullptr);
    }
    if (opts.printer.empty()) {
        pc::printer_choice choice = pc::default_printer_choice();
        report_printer(choice.binding, "the default: " + choice.reason);
    } else {
        report_printer(opts.printer, "");
    }
    if (!opts.publish.empty()) pc::mqtt::probe_broker(opts);
    pc::unbind();
    return 0;
}
