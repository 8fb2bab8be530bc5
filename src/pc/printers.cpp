// The --printer binding: which printer stands behind BIOS printer 0.
//   file:PATH[,paper=N][,stuck][,error]   the raw stream appended to PATH
//   device:PATH                           a Linux lp or usblp printer
//   png:DIR                               each printout kept as .prn and drawn as .png
// Without a binding: /dev/usb/lp0 or /dev/lp0 when one exists, else png:. (the current
// folder).
#include "pc/sim/printer_backends.h"

#include <cstdlib>
#include <unistd.h>

namespace pc {
namespace {

bool parse_file_binding(const std::string& rest, file_printer_options& opts, std::string& error) {
    size_t comma = rest.find(',');
    opts.path = rest.substr(0, comma);
    if (opts.path.empty()) {
        error = "--printer file: needs a path (file:PATH)";
        return false;
    }
    while (comma != std::string::npos) {
        size_t next = rest.find(',', comma + 1);
        std::string item = rest.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
        comma = next;
        if (item == "stuck") {
            opts.stuck = true;
        } else if (item == "error") {
            opts.error = true;
        } else if (item.rfind("paper=", 0) == 0) {
            std::string n = item.substr(6);
            char* end = nullptr;
            long long v = std::strtoll(n.c_str(), &end, 10);
            if (n.empty() || *end || v < 0) {
                error = "--printer file: paper= takes a number of bytes, not '" + n + "'";
                return false;
            }
            opts.paper = v;
        } else {
            error = "--printer file: unknown option '" + item + "' (paper=N, stuck, error)";
            return false;
        }
    }
    return true;
}

}  // namespace

std::string default_printer_binding() {
    for (const char* device : {"/dev/usb/lp0", "/dev/lp0"})
        if (access(device, F_OK) == 0) return std::string("device:") + device;
    return "png:.";
}

std::unique_ptr<printer_device> make_printer(const std::string& given, std::string& error) {
    const std::string binding_text = given.empty() ? default_printer_binding() : given;
    size_t colon = binding_text.find(':');
    std::string kind = binding_text.substr(0, colon);
    std::string rest = colon == std::string::npos ? "" : binding_text.substr(colon + 1);
    if (kind == "file" && colon != std::string::npos) {
        file_printer_options opts;
        if (!parse_file_binding(rest, opts, error)) return nullptr;
        return make_file_printer(opts, error);
    }
    if (kind == "device" && colon != std::string::npos) {
        if (rest.empty()) {
            error = "--printer device: needs a path (device:/dev/usb/lp0)";
            return nullptr;
        }
        // A device that is missing or closed to the user may come (a printer switched on
        // later); a path that is no device never will.
        device_check found;
        std::unique_ptr<printer_device> printer = make_device_printer(rest, &found);
        if (found.what == device_check::not_a_printer) {
            error = "--printer device:" + rest + ": " + found.words;
            return nullptr;
        }
        if (found.what != device_check::printer && found.what != device_check::no_status)
            report_file(rest, found.line() + "; each printout tries it again");
        return printer;
    }
    if (kind == "png" && colon != std::string::npos) return make_png_printer(rest.empty() ? "." : rest, error);
    error = "--printer takes file:PATH[,paper=N][,stuck][,error], device:PATH or png:DIR, not '" + binding_text + "'";
    return nullptr;
}

}  // namespace pc
