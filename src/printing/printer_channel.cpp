// Bytes to printer 0, one at a time, each after the printer has said it is ready.
#include "printing/printer_channel.h"

#include "display/screen_places.h"
#include "display/surface.h"
#include "pc/pc.h"
#include "shell/keyboard.h"
#include "shell/mazovia_text.h"

namespace {

constexpr int PRINTER = 0;
constexpr int BUSY_WAITS = 80;  // 8 seconds of a busy printer fail the byte
constexpr unsigned BUSY_WAIT_MS = 100;

}  // namespace

void printer_init() { pc_printer_init(PRINTER); }

int printer_put(int byte) {
    for (int count = 0;; ++count) {
        uint8_t status = pc_printer_status(PRINTER);
        // Paper first: a printer out of paper stops the printout even when not busy.
        if (status & PRINTER_PAPER_OUT) {
            show_print_box("Brak papieru - przerwanie drukowania ");
            return 0;
        }
        // Ready before error: a byte goes out whenever the printer is not busy.
        if (status & PRINTER_NOT_BUSY) {
            pc_printer_print(PRINTER, uint8_t(byte));
            return 1;
        }
        if (status & PRINTER_IO_ERROR) {
            show_print_box("Błąd drukowania"_mz);
            return 0;
        }
        if (count == BUSY_WAITS) {
            show_print_box("BŁĄD drukowania"_mz);
            return 0;
        }
        pc_delay(BUSY_WAIT_MS);
    }
}

int printer_newline() {
    if (!printer_put(13)) return pc_read_key();
    if (!printer_put(10)) return pc_read_key();
    return 1;
}

void show_print_box(const char* text) {
    draw_command_box();
    set_color(BLUE);
    draw_text(BAR_TEXT_X, BAR_KEYS_Y, "D R U K O W A N I E");
    set_color(RED);
    draw_text(400, BAR_KEYS_Y, "Wciśnij dowolny klawisz"_mz);
    set_color(YELLOW);
    draw_text(BAR_TEXT_X, BAR_NAMES_Y, text);
}
