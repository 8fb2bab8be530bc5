// The printer channel: the status rules of one byte on the virtual clock, the line end,
// and the message box.
#include "printing/printer_channel.h"

#include "display/surface.h"
#include "printing/printing_support.h"
#include "shell/mazovia_text.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

namespace {

using namespace printing_test;

// Lets a test printer change its state midway. The scripted printer repeats its last entry, so
// repeated(0x10, 30, 0x90) is busy for 30 reads and ready from the 31st on.
std::vector<uint8_t> repeated(uint8_t status, int times, uint8_t then) {
    std::vector<uint8_t> v(size_t(times), status);
    v.push_back(then);
    return v;
}

// Each busy read but the last is followed by 100 ms on the virtual clock, so 80 waits make 8000 ms
// and the 81st read is the last. That read still counts: ready there sends the byte, busy there
// times out.
TEST(PrinterPut, FollowsTheStatusBitsInTheirOrderAndTimesOutAfterEightSeconds) {
    struct put_case {
        const char* name;
        std::vector<uint8_t> statuses;
        int result;
        int reads;
        int waited_ms;
        const char* message;  // nullptr: the box is not drawn
    };
    // Paper out (0x20) wins over not busy (0x80), which wins over the error bit (0x08): 0xA0
    // stops, 0x88 sends. Paper out also ends a wait at once, so 0x30 on the sixth read stops after
    // 500 ms. The two error texts differ in capitals, which tells an I/O error from a timeout.
    const put_case cases[] = {
        {"ready", {0x90}, 1, 1, 0, nullptr},
        {"paper out while not busy", {0xA0}, 0, 1, 0, "Brak papieru - przerwanie drukowania "},
        {"not busy with the error bit", {0x88}, 1, 1, 0, nullptr},
        {"I/O error", {0x08}, 0, 1, 0, "Błąd drukowania"_mz},
        {"busy for good", {0x10}, 0, 81, 8000, "BŁĄD drukowania"_mz},
        {"nothing set is busy too", {0x00}, 0, 81, 8000, "BŁĄD drukowania"_mz},
        {"ready after 30 waits", repeated(0x10, 30, 0x90), 1, 31, 3000, nullptr},
        {"ready after 80 waits", repeated(0x10, 80, 0x90), 1, 81, 8000, nullptr},
        {"paper runs out while busy", repeated(0x10, 5, 0x30), 0, 6, 500, "Brak papieru - przerwanie drukowania "},
    };
    for (const put_case& c : cases) {
        station s = start();
        s.printer->statuses = c.statuses;
        // Taken after start(), so that only the time spent in printer_put is measured.
        uint64_t before = pc::now_us();
        EXPECT_EQ(printer_put(0xA5), c.result) << c.name;
        EXPECT_EQ(pc::now_us() - before, uint64_t(c.waited_ms) * 1000) << c.name;
        EXPECT_EQ(s.printer->status_reads, c.reads) << c.name;
        EXPECT_EQ(s.printer->bytes, c.result ? "\xA5" : "") << c.name;
        if (c.message) {
            EXPECT_TRUE(message_line_is(current_box(), c.message)) << c.name;
        } else {
            // (20, 400) is a white corner of the box, so black there means nothing was drawn.
            EXPECT_EQ(test::pixel(20, 400), BLACK) << c.name << ": no box";
        }
    }
}

TEST(PrinterNewline, SendsCrLfOrWaitsForOneKeyAndStops) {
    struct newline_case {
        const char* name;
        long paper_after;
        std::string sent;
        int result;
    };
    // paper_after counts accepted bytes: 0 refuses the carriage return, 1 takes it and refuses the
    // line feed. The refusing status, 0x28, also has the error bit set, and the paper message must
    // still win.
    const newline_case cases[] = {
        {"both bytes go", -1, "\r\n", 1},
        {"no paper for the carriage return", 0, "", 'q'},
        {"no paper for the line feed", 1, "\r", 'q'},
    };
    for (const newline_case& c : cases) {
        station s = start("2001-05-07", c.result == 1 ? std::vector<uint8_t>{} : std::vector<uint8_t>{'q'});
        s.printer->paper_after = c.paper_after;
        EXPECT_EQ(printer_newline(), c.result) << c.name;
        EXPECT_EQ(s.printer->bytes, c.sent) << c.name;
        EXPECT_EQ(s.keys->next, s.keys->codes.size()) << c.name;
        if (c.result != 1) {
            // The screen was kept when the key was read, so the box must be up before the wait
            // begins.
            EXPECT_TRUE(message_line_is(box_of(s.keys->screens[0]), "Brak papieru - przerwanie drukowania ")) << c.name;
        }
    }
}

TEST(PrintBox, DrawsTheBoxItsTwoTitlesAndTheTextAndLeavesYellow) {
    start();
    set_color(GREEN);
    show_print_box("Drukowanie mozliwe jest tylko dla wykresu!");
    box b = current_box();
    for (auto [x, y] : {std::pair{20, 400}, {620, 400}, {20, 440}, {620, 440}, {320, 400}, {20, 420}})
        EXPECT_EQ(test::pixel(x, y), WHITE) << x << "," << y;
    // (390, 410) lies in the gap between the titles, whose cells span x 30-181 and 400-583.
    for (auto [x, y] : {std::pair{21, 401}, {619, 439}, {390, 410}, {25, 425}})
        EXPECT_EQ(test::pixel(x, y), LIGHTGRAY) << x << "," << y;
    auto count = [&](int l, int t, int r, int bottom, int colour) {
        int n = 0;
        for (int y = t; y <= bottom; ++y)
            for (int x = l; x <= r; ++x) n += test::pixel(x, y) == colour;
        return n;
    };
    // "D R U K O W A N I E": 19 cells from x 30; "Wciśnij dowolny klawisz": 23 from x 400.
    EXPECT_GT(count(30, 405, 30 + 19 * 8 - 1, 415, BLUE), 0);
    // Equal counts over the whole inside and over the title's cells mean that no blue lies outside
    // them.
    EXPECT_EQ(count(21, 401, 619, 439, BLUE), count(30, 405, 30 + 19 * 8 - 1, 415, BLUE));
    EXPECT_GT(count(400, 405, 400 + 23 * 8 - 1, 415, RED), 0);
    EXPECT_EQ(count(21, 401, 619, 439, RED), count(400, 405, 400 + 23 * 8 - 1, 415, RED));
    EXPECT_TRUE(message_line_is(b, "Drukowanie mozliwe jest tylko dla wykresu!"));
    draw_line(0, 0, 3, 0);
    EXPECT_EQ(test::pixel(0, 0), YELLOW);
}

}  // namespace
