// The chart printout: the byte stream to the last byte, the bands read from the screen,
// the header, the print menu's keys, and how a failing printer ends a printout.
#include "printing/chart_printout.h"

#include "display/surface.h"
#include "printing/printer_channel.h"
#include "printing/printing_support.h"
#include "shell/app_state.h"
#include "shell/keyboard.h"
#include "shell/mazovia_text.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <clocale>
#include <map>

namespace {

using namespace printing_test;

// The printed area is x 265 to 595, which makes 331 columns, and y 90 to 353, which makes 264 rows
// or 33 bands of 8. The pixel test below probes both edges, so its coordinates must move with
// these two numbers.
constexpr int BANDS = 33;
constexpr int COLUMNS = 331;
const std::string DEFAULT_HEADER = header("Mnoznik: 1.000000", "Data pomiaru: 7 Maj 2001", false);
// ESC "L" takes its column count low byte first: 0x4b + 0x01 * 256 = 75 + 256 = 331, the same
// number as COLUMNS. A change to one needs a change to the other.
const std::string BAND_START = std::string("\x1bL\x4b\x01", 4);
// ESC "J" feeds 0x1a = 26 units of 1/216 inch and leaves the head's column alone, so it works only
// together with the carriage return that ends each band.
const std::string BAND_ADVANCE = "\x1bJ\x1a";
const char* const WAIT_TEXT = "           ...proszę czekać!"_mz;

// One strike of a band. It ends in a carriage return without a line feed, so the paper stays put
// and a second strike can land on the first.
std::string band(const std::string& columns) { return BAND_START + columns + "\r"; }

TEST(ChartPrintout, DraftOfAnEmptyChartIsTheHeaderAnd33BlankBandsThenAFormFeed) {
    station s = start();
    // The clock is read after start() so that only the time spent in print_chart() counts towards
    // the exact 100000 microseconds expected below.
    uint64_t before = pc::now_us();
    app_state.print_quality = PRINT_DRAFT;
    print_chart();
    std::string expected = DEFAULT_HEADER;
    for (int i = 0; i < BANDS; ++i) expected += band(std::string(COLUMNS, '\0')) + BAND_ADVANCE;
    expected += "\x0c";
    // The sizes are compared first because they print usefully on failure. The comparison of
    // contents goes through EXPECT_TRUE so that a mismatch does not dump some 11,000 mostly NUL
    // bytes.
    EXPECT_EQ(s.printer->bytes.size(), expected.size());
    EXPECT_TRUE(s.printer->bytes == expected);
    EXPECT_EQ(s.printer->inits, 1);
    EXPECT_EQ(pc::now_us() - before, 100000u);  // the one pause after the model line
    EXPECT_TRUE(message_line_is(current_box(), WAIT_TEXT));
    EXPECT_EQ(s.keys->next, 0u);  // a printout that succeeds waits for no key
}

TEST(ChartPrintout, NlqSelectsNlqAndStrikesEveryBandTwiceBeforeOneAdvance) {
    station s = start();
    // One dot in the first band shows that both strikes carry the picture; on a blank chart a
    // second pass without data would look the same.
    put(265, 90, BLACK);
    app_state.print_quality = PRINT_NLQ;
    print_chart();
    std::string expected = header("Mnoznik: 1.000000", "Data pomiaru: 7 Maj 2001", true);
    EXPECT_EQ(expected.substr(0, 4), "\r\x1bx1");
    for (int i = 0; i < BANDS; ++i) {
        std::string columns(COLUMNS, '\0');
        // Bit 7 is the top row of a band, so a dot at y 90 gives 0x80, and x 265 is column 0.
        if (i == 0) columns[0] = '\x80';
        expected += band(columns) + band(columns) + BAND_ADVANCE;
    }
    expected += "\x0c";
    EXPECT_EQ(s.printer->bytes.size(), expected.size());
    EXPECT_TRUE(s.printer->bytes == expected);
}

TEST(ChartPrintout, BlackPixelsOfTheWindowAndTheThreeRowsBelowItPrintInTheirBits) {
    station s = start();
    put(265, 90, BLACK);  // first column, top row of the first band
    put(595, 97, BLACK);  // last column, bottom row of the first band
    // Column 430 - 265 = 165. The row is 200 - 90 = 110 = 13 * 8 + 6, so it falls in band 13, row
    // 6, which is bit 7 - 6 = 1, or 0x02.
    put(430, 200, BLACK);  // band 13 (rows 194..201), row 6
    // Rows 351 to 353 lie 261 to 263 below y 90, which makes them rows 5 to 7 of band 32: 0x04 +
    // 0x02 + 0x01 = 0x07, in column 400 - 265 = 135.
    for (int y = 351; y <= 353; ++y) put(400, y, BLACK);  // below the frame, in the last band
    // Outside the printed area, and colours other than black, print nothing.
    put(264, 95, BLACK);
    put(596, 95, BLACK);
    put(300, 354, BLACK);
    put(310, 100, DARKGRAY);
    put(311, 100, BLUE);
    app_state.print_quality = PRINT_DRAFT;
    print_chart();
    const std::string& out = s.printer->bytes;
    // A draft band takes 4 + 331 + 1 + 3 = 339 bytes, and the form feed adds the last one. This
    // must be an ASSERT, since the loop below indexes the stream by these sizes.
    ASSERT_EQ(out.size(), DEFAULT_HEADER.size() + BANDS * (4 + COLUMNS + 1 + 3) + 1);
    std::map<std::pair<int, int>, int> inked;  // (band, column) -> byte
    for (int b = 0; b < BANDS; ++b) {
        size_t at = DEFAULT_HEADER.size() + size_t(b) * (4 + COLUMNS + 1 + 3);
        ASSERT_EQ(out.substr(at, 4), BAND_START) << b;
        for (int c = 0; c < COLUMNS; ++c)
            if (int v = uint8_t(out[at + 4 + c])) inked[{b, c}] = v;
    }
    // Comparing whole maps also proves the negative cases: a dot from any of the pixels meant to
    // stay unprinted would appear as an extra entry or change a byte.
    std::map<std::pair<int, int>, int> expected = {
        {{0, 0}, 0x80}, {{0, 330}, 0x01}, {{13, 165}, 0x02}, {{32, 135}, 0x07}};
    EXPECT_EQ(inked, expected);
}

TEST(ChartPrintout, HeaderCarriesTheMultiplierWithSixDecimalsAndTheDate) {
    struct header_case {
        double multiplier;
        const char* date;
        const char* multiplier_line;
        const char* date_line;
    };
    // The multipliers include two that must round: 12.3456789 becomes 12.345679, and the double
    // just below 1 becomes 1.000000. The dates show that a day loses its leading zero, so 07
    // prints as 7.
    const header_case cases[] = {
        {1.0, "2001-01-07", "Mnoznik: 1.000000", "Data pomiaru: 7 Styczen 2001"},
        {0.1, "2024-02-29", "Mnoznik: 0.100000", "Data pomiaru: 29 Luty 2024"},
        {39.9, "1999-12-31", "Mnoznik: 39.900000", "Data pomiaru: 31 Grudzien 1999"},
        {12.3456789, "2010-10-01", "Mnoznik: 12.345679", "Data pomiaru: 1 Pazdziernik 2010"},
        {0.9999999999999999, "2000-03-15", "Mnoznik: 1.000000", "Data pomiaru: 15 Marzec 2000"},
    };
    for (const header_case& c : cases) {
        station s = start(c.date);
        app_state.multiplier = c.multiplier;
        app_state.print_quality = PRINT_DRAFT;
        print_chart();
        std::string h = header(c.multiplier_line, c.date_line, false);
        EXPECT_EQ(s.printer->bytes.substr(0, h.size()), h) << c.multiplier_line;
    }
}

TEST(ChartPrintout, EveryMonthHasItsName) {
    const char* const names[] = {"Styczen", "Luty",     "Marzec",   "Kwiecien",    "Maj",      "Czerwiec",
                                 "Lipiec",  "Sierpien", "Wrzesien", "Pazdziernik", "Listopad", "Grudzien"};
    for (int month = 1; month <= 12; ++month) {
        char date[16];
        std::snprintf(date, sizeof date, "1998-%02d-09", month);
        station s = start(date);
        app_state.print_quality = PRINT_DRAFT;
        print_chart();
        // The line ends on both sides are part of the search, so a longer name, a day printed as
        // 09 or a missing blank line would not match.
        std::string line = std::string("\r\nData pomiaru: 9 ") + names[month - 1] + " 1998\r\n\r\n";
        EXPECT_NE(s.printer->bytes.find(line), std::string::npos) << month;
    }
}

TEST(ChartPrintout, ADecimalCommaLocaleLeavesTheMultiplierAlone) {
    test::scoped_locale comma({"pl_PL.UTF-8", "pl_PL.utf8", "de_DE.UTF-8"});
    // Without such a locale the test could pass without proving anything, so it is skipped
    // instead.
    if (!comma.valid()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5");  // the locale really is in force
    station s = start();
    app_state.multiplier = 2.5;
    app_state.print_quality = PRINT_DRAFT;
    print_chart();
    // Under this locale a plain printf of the number would give 2,500000, so finding the point
    // shows that the header does not depend on the locale.
    EXPECT_NE(s.printer->bytes.find("\r\nMnoznik: 2.500000\r\n"), std::string::npos);
}

// Keys: F1 (0, 59), F2 (0, 60), F3 (0, 61), Up (0, 72), F10 (0, 68).
TEST(PrintMenu, EscAndUnlistedKeysPrintNothingAndReturnToTheMainBar) {
    // clang-format off
    const std::vector<uint8_t> key_lists[] = {
        {27},
        {0, 61, 'a', 59, 60, 13, 0, 72, 0, 68, 27},  // ';' and '<' are not F1 and F2
    };
    // clang-format on
    for (const auto& keys : key_lists) {
        station s = start("2001-05-07", keys);
        print_menu();
        // Every scripted byte was read, so nothing before the final Esc (27) ended the menu.
        EXPECT_EQ(s.keys->next, keys.size());
        EXPECT_EQ(s.printer->inits, 0);
        EXPECT_EQ(s.printer->bytes, "");
        EXPECT_EQ(app_state.print_quality, 0);
        // The harness keeps one screen for each key byte read, so screens[0] shows what stood
        // there when the menu asked for its first key.
        EXPECT_TRUE(bar_lines_are(box_of(s.keys->screens[0]), PRINT_BAR_KEYS, PRINT_BAR_NAMES));
        EXPECT_TRUE(bar_lines_are(current_box(), MAIN_BAR_KEYS, MAIN_BAR_NAMES));
    }
}

TEST(PrintMenu, F1PrintsDraftAndF2NlqThenTheMenuEndsAtTheMainBar) {
    struct choice_case {
        uint8_t scan;
        int quality;
        std::string start;
    };
    const choice_case cases[] = {{59, PRINT_DRAFT, "\r*"}, {60, PRINT_NLQ, "\r\x1bx1*"}};
    for (const choice_case& c : cases) {
        // The leading 'x' is a key the menu must pass over; the choice itself takes two bytes, a 0
        // and then the scan code.
        station s = start("2001-05-07", {'x', 0, c.scan});
        print_menu();
        EXPECT_EQ(s.keys->next, 3u);  // no key after the choice
        EXPECT_EQ(app_state.print_quality, c.quality);
        EXPECT_EQ(s.printer->bytes.substr(0, c.start.size()), c.start);
        // The form feed is the last byte of a complete printout, so the choice printed the whole
        // chart and not just its start.
        EXPECT_EQ(s.printer->bytes.back(), '\x0c');
        EXPECT_TRUE(bar_lines_are(current_box(), MAIN_BAR_KEYS, MAIN_BAR_NAMES));
    }
}

// The whole stream of a draft printout to a ready printer.
std::string full_draft() {
    // The station is local, so the stream is returned as a copy that outlives it.
    station s = start();
    app_state.print_quality = PRINT_DRAFT;
    print_chart();
    return s.printer->bytes;
}

TEST(PrintMenu, AFailingPrinterStopsThePrintoutAfterItsKeysWithoutAFormFeed) {
    const std::string full = full_draft();
    // The text searched for is 17 characters long, so this offset is just past the multiplier and
    // the next byte to send is the carriage return of its line end.
    const size_t after_multiplier = full.find("Mnoznik: 1.000000") + 17;
    const char* const paper = "Brak papieru - przerwanie drukowania ";
    struct failure_case {
        const char* name;
        long paper_after;
        std::vector<uint8_t> statuses;
        size_t sent;  // bytes of the full stream that went out
        std::vector<const char*> messages;  // the box at each awaited key
    };
    // In each case the bytes sent are a prefix of the full stream. The image case stops 500 = 339
    // + 161 bytes past the header, inside the second band, with its 4 start bytes and 157 columns
    // already sent.
    const failure_case cases[] = {
        {"paper out in the header rule", 10, {}, 10, {paper}},
        // The line end waits for its own key; the date's first byte then fails too.
        {"paper out at a line end", long(after_multiplier), {}, after_multiplier, {paper, paper}},
        {"paper out in the image", long(DEFAULT_HEADER.size()) + 500, {}, DEFAULT_HEADER.size() + 500, {paper}},
        {"paper out at the form feed", long(full.size()) - 1, {}, full.size() - 1, {paper}},
        {"printer error", -1, {0x08}, 0, {"Błąd drukowania"_mz}},
        {"printer stuck busy", -1, {0x10}, 0, {"BŁĄD drukowania"_mz}},
    };
    for (const failure_case& c : cases) {
        // F1 chooses draft, which makes the stream comparable with full_draft(). Each expected
        // message then gets one letter of its own to dismiss it.
        std::vector<uint8_t> keys = {0, 59};
        for (size_t i = 0; i < c.messages.size(); ++i) keys.push_back(uint8_t('a' + i));
        station s = start("2001-05-07", keys);
        s.printer->paper_after = c.paper_after;
        s.printer->statuses = c.statuses;
        print_menu();
        // An exact count catches both errors: a message that did not wait for its key and one that
        // asked for a key too many.
        EXPECT_EQ(s.keys->next, keys.size()) << c.name;
        // Each case sends fewer bytes than the full stream, whose last byte is the form feed, so
        // equality also shows that no form feed followed the failure.
        EXPECT_TRUE(s.printer->bytes == full.substr(0, c.sent)) << c.name << ": " << s.printer->bytes.size();
        // Screens 0 and 1 belong to the two bytes of F1, so the box for message i is at 2 + i.
        for (size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_TRUE(message_line_is(box_of(s.keys->screens[2 + i]), c.messages[i])) << c.name << " key " << i;
        EXPECT_TRUE(bar_lines_are(current_box(), MAIN_BAR_KEYS, MAIN_BAR_NAMES)) << c.name;
    }
}

}  // namespace
