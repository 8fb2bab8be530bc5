// The printers that --printer can name, each built by its own file; printers.cpp parses
// the binding and picks one.
#pragma once

#include "pc/platform.h"

#include <memory>
#include <string>
#include <vector>

namespace pc {

// Every printer answers with the BIOS status bits, PRINTER_* of pc/codes.h.

struct file_printer_options {
    std::string path;
    long long paper = -1;  // bytes until the paper runs out; -1: never
    bool stuck = false;  // never becomes ready
    bool error = false;  // reports an I/O error
};

// The raw stream appended to a file.
std::unique_ptr<printer_device> make_file_printer(const file_printer_options& opts, std::string& error);
// A Linux lp or usblp device with its real status lines (or another character device or a
// pipe, which take bytes without status lines). One that cannot be opened yet reads as a
// printer with an I/O error and is opened again at the next initialisation.
struct device_check;
std::unique_ptr<printer_device> make_device_printer(const std::string& path, device_check* found = nullptr);

// What stands at the path of a device: binding, as the device printer would open it.
struct device_check {
    enum verdict {
        printer,  // an lp or usblp printer: its status lines are read
        no_status,  // a character device or a pipe without printer status lines
        absent,  // no such device (yet): no node, or no printer behind it
        no_access,  // the user may not write to it
        not_a_printer,  // a regular file, a folder, a block device, a socket: never used
        unusable,  // it exists but fails to open for another reason
    };
    verdict what;
    std::string words;  // what it is or why it is no printer: "no such device: ...", "not a printer: a folder"
    std::string reason;  // the system's reason where opening it failed, else empty
    // The line for stderr: the system's reason and what it means for a printer.
    std::string line() const;
};
device_check check_device_printer(const std::string& path);
// Each printout kept as DIR/printout-N.prn and drawn as DIR/printout-N.png.
std::unique_ptr<printer_device> make_png_printer(const std::string& dir, std::string& error);
// One printout's stream kept the same way, as a printout that could not be printed
// elsewhere; returns DIR/printout-N, or "" when it could not be written (said on stderr).
std::string keep_printout(const std::string& dir, const std::vector<uint8_t>& stream);

// The CUPS printer: cups[:QUEUE][,raw][,paper=a4|letter]. Each printout, at its form feed,
// goes to QUEUE (the default destination when none is named) as one job: the rendered
// page as a PDF at its real size, or with raw the ESC/P stream itself.
struct cups_printer_options {
    std::string queue;  // empty: the CUPS default destination
    bool raw = false;
    std::string paper;  // "a4", "letter", or empty: the queue's default media
};
std::unique_ptr<printer_device> make_cups_printer(const cups_printer_options& opts, std::string& error);

// The binding used when --printer is not given, and why it was chosen.
struct printer_choice {
    std::string binding;
    std::string reason;
};
printer_choice default_printer_choice();

// BIOS status from the lp driver's LPGETSTATUS (the raw status register) and from
// usblp's (paper empty, selected and not error at their register places; no busy line,
// so it always reads as not busy).
constexpr uint8_t bios_status_from_lp(int raw) { return uint8_t((raw & STATUS_PRINTER_LINES) ^ STATUS_ACTIVE_LOW); }
constexpr uint8_t bios_status_from_usblp(int raw) {
    constexpr uint8_t usblp_lines = PRINTER_PAPER_OUT | PRINTER_SELECTED | PRINTER_IO_ERROR;
    return uint8_t(((raw & usblp_lines) ^ PRINTER_IO_ERROR) | PRINTER_NOT_BUSY);
}

}  // namespace pc
