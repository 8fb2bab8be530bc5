// The --printer binding: which printer stands behind BIOS printer 0.
//   file:PATH[,paper=N][,stuck][,error]   the raw stream appended to PATH
//   device:PATH                           a Linux lp or usblp printer
//   png:DIR                               each printout kept as .prn and drawn as .png
//   cups[:QUEUE][,raw][,paper=a4|letter]  each printout a job on a CUPS queue
// Without a binding: /dev/usb/lp0 or /dev/lp0 when one exists, else the CUPS default
// destination when a server answers in time and has one, else png:. (the current folder).
#include "pc/cups/cups_server.h"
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

// rest: what follows "cups", e.g. ":office,raw" or ",paper=letter" or "".
bool parse_cups_binding(const std::string& rest, cups_printer_options& opts, std::string& error) {
    if (!rest.empty() && rest[0] != ':' && rest[0] != ',') return false;
    size_t comma = rest.find(',');
    if (!rest.empty() && rest[0] == ':') opts.queue = rest.substr(1, comma == std::string::npos ? comma : comma - 1);
    while (comma != std::string::npos) {
        size_t next = rest.find(',', comma + 1);
        std::string item = rest.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
        comma = next;
        if (item == "raw") {
            opts.raw = true;
        } else if (item == "paper=a4" || item == "paper=letter") {
            opts.paper = item.substr(6);
        } else if (item.rfind("paper=", 0) == 0) {
            error = "--printer cups: paper= takes a4 or letter, not '" + item.substr(6) + "'";
            return false;
        } else {
            error = "--printer cups: unknown option '" + item + "' (raw, paper=a4|letter)";
            return false;
        }
    }
    if (opts.raw && !opts.paper.empty()) {
        error = "--printer cups: raw sends the printer's own bytes; paper= is for pages";
        return false;
    }
    return true;
}

}  // namespace

printer_choice default_printer_choice() {
    for (const char* device : {"/dev/usb/lp0", "/dev/lp0"})
        if (access(device, F_OK) == 0) return {std::string("device:") + device, std::string(device) + " exists"};
    // The default destination, and that the server has it (LPDEST or lpoptions may name
    // a queue that is gone).
    cups::queue_state cups_default = cups::query_queue("", cups::DEFAULT_CHECK_MS);
    if (cups_default.found)
        return {"cups:" + cups_default.name,
                "no /dev/usb/lp0 or /dev/lp0; the default destination of the CUPS server at " + cups::server_name()};
    return {"png:.", "no /dev/usb/lp0 or /dev/lp0, and " + cups_default.problem};
}

std::string default_printer_binding() { return default_printer_choice().binding; }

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
    if (binding_text.rfind("cups", 0) == 0) {
        cups_printer_options opts;
        if (parse_cups_binding(binding_text.substr(4), opts, error)) return make_cups_printer(opts, error);
        if (!error.empty()) return nullptr;
    }
    error =
        "--printer takes file:PATH[,paper=N][,stuck][,error], device:PATH, png:DIR or "
        "cups[:QUEUE][,raw][,paper=a4|letter], not '" +
        binding_text + "'";
    return nullptr;
}

}  // namespace pc
