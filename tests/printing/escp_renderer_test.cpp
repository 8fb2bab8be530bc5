// The ESC/P page renderer, checked at the pixels the printer's geometry fixes: 240 dpi,
// column 0 at x 60, the top of the form at 1/4 inch (y 60), 10/9 pixel per 1/216 inch.
#include "pc/sim/escp_renderer.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using pc::escp::page;

pc::escp::result draw(const std::string& stream) {
    return pc::escp::render(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
}

// Ink in the box [x0, x1] x [y0, y1].
int ink_in(const page& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += p.at(x, y);
    return n;
}

bool dot_at(const page& p, int x, int y) { return ink_in(p, x - 1, y - 1, x + 1, y + 1) == 9; }

std::string esc(const std::string& rest) { return "\x1b" + rest; }

TEST(EscpRenderer, BitImageColumnsArePinsOfOneTwentiethInchColumns) {
    // ESC "L", 3 columns: the top pin, nothing, the bottom pin; then ESC "J" 26 and one
    // column with the top pin; then a column 60 columns (half an inch) to the right.
    std::string s = esc("L") + std::string("\x03\x00\x80\x00\x01", 5) + "\r" + esc("J\x1a") +
                    esc("L") + std::string("\x01\x00\x80", 3) + "\r" + esc("L") + std::string("\x3d\x00", 2) +
                    std::string(60, '\0') + "\x80";
    auto r = draw(s);
    ASSERT_EQ(r.pages.size(), 1u);
    const page& p = r.pages[0];
    EXPECT_TRUE(dot_at(p, 60, 60));           // column 0, top pin, top of form
    EXPECT_TRUE(dot_at(p, 64, 83));           // column 2, pin 8 (21/216 inch lower)
    EXPECT_EQ(ink_in(p, 62, 55, 62, 95), 0);  // column 1 stays white between them
    EXPECT_TRUE(dot_at(p, 60, 89));           // 26/216 inch further down
    EXPECT_TRUE(dot_at(p, 180, 89));          // half an inch to the right
    EXPECT_EQ(ink_in(p, 0, 0, pc::escp::PAGE_WIDTH - 1, pc::escp::PAGE_HEIGHT - 1), 4 * 9);
    EXPECT_FALSE(r.issues.any());
}

TEST(EscpRenderer, TextRunsAtTenCharactersPerInchAndLinesAtOneSixthInch) {
    auto r = draw("I        I\rI\nI" + esc("x1") + "\nI");
    const page& p = r.pages[0];
    // The stem of "I" is its middle dot column, 2/60 inch into the cell.
    EXPECT_TRUE(dot_at(p, 68, 63));
    EXPECT_TRUE(dot_at(p, 68 + 216, 63));     // nine characters on: 0.9 inch
    EXPECT_EQ(ink_in(p, 90, 55, 270, 90), 0);  // the spaces print nothing
    // The carriage return overstrikes the first "I"; each line feed moves 40 pixels
    // down and back to column 0.
    EXPECT_TRUE(dot_at(p, 68, 63 + 40));
    int draft = ink_in(p, 50, 100, 100, 135);
    int nlq = ink_in(p, 50, 140, 100, 175);
    EXPECT_GT(draft, 0);
    // NLQ strikes twice, the second pass offset: more ink, the draft marks included.
    EXPECT_GT(nlq, draft);
    for (int y = 100; y <= 135; ++y)
        for (int x = 50; x <= 100; ++x)
            if (p.at(x, y)) {
                EXPECT_TRUE(p.at(x, y + 40)) << x << "," << y;
            }
}

TEST(EscpRenderer, FormFeedsSeparatePagesAndBlankStreamsGiveOneBlankPage) {
    struct pages_case {
        std::string stream;
        size_t pages;
    };
    const pages_case cases[] = {
        {"", 1}, {"\x0c", 1}, {"A\x0c", 1}, {"A\x0c" "B", 2}, {"A\x0c\x0c" "B\x0c", 3},
    };
    for (const pages_case& c : cases) {
        auto r = draw(c.stream);
        ASSERT_EQ(r.pages.size(), c.pages) << c.stream.size();
        for (const page& p : r.pages) {
            bool letter = ink_in(p, 60, 55, 80, 80) > 0;
            EXPECT_EQ(ink_in(p, 0, 0, pc::escp::PAGE_WIDTH - 1, pc::escp::PAGE_HEIGHT - 1) > 0, letter);
        }
    }
    auto two = draw("A\x0c" "B");
    EXPECT_GT(ink_in(two.pages[1], 60, 55, 80, 80), 0);  // B at the top of its own sheet
}

TEST(EscpRenderer, UnknownAndTruncatedEscapesAreDrawnAsFarAsTheyGo) {
    struct problem_case {
        std::string stream;
        int unknown;
        bool truncated;
        std::string described;  // a part of the one-line description
        int ink_x;              // a column where ink must stand (-1: none expected)
    };
    const problem_case cases[] = {
        // ESC "~" is not a command: skipped, the B after it is the second character.
        {"A" + esc("~") + "B", 1, false, "1 unknown escape sequence skipped (the first: ESC \"~\" at byte 1)", 60 + 24 + 4},
        {esc("~") + esc("\x01") + "C", 2, false, "2 unknown escape sequences skipped", 64},
        // ESC "L" promises 5 columns and brings 2: both are drawn.
        {esc("L") + std::string("\x05\x00\xff\xff", 4), 0, true, "ends inside ESC \"L\" at byte 0", 62},
        {"AB" + esc("J"), 0, true, "ends inside ESC \"J\" at byte 2", 84},
        {"A" + esc(""), 0, true, "ends inside ESC at byte 1", 64},
        {esc("L"), 0, true, "ESC \"L\"", -1},
        {esc("x1") + esc("@") + esc("3\x10") + "\x07\x03" "D", 0, false, "", 64},  // known codes
    };
    for (const problem_case& c : cases) {
        auto r = draw(c.stream);
        EXPECT_EQ(r.issues.unknown, c.unknown) << c.described;
        EXPECT_EQ(r.issues.truncated, c.truncated) << c.described;
        std::string text = pc::escp::describe(r.issues);
        EXPECT_NE(text.find(c.described), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos);
        if (c.ink_x >= 0) {
            EXPECT_GT(ink_in(r.pages[0], c.ink_x - 2, 55, c.ink_x + 2, 90), 0) << c.described;
        }
    }
}

TEST(EscpRenderer, AStreamThatFeedsBeyondTheLastPageIsCutOff) {
    std::string s;
    for (int i = 0; i < pc::escp::MAX_PAGES + 20; ++i) s += "x\x0c";
    auto r = draw(s);
    EXPECT_EQ(r.pages.size(), size_t(pc::escp::MAX_PAGES));
    EXPECT_TRUE(r.issues.too_long);
    EXPECT_NE(pc::escp::describe(r.issues).find("pages"), std::string::npos);
}

TEST(QuarlenPrint, DrawsAPrnFileWithOneWarningForItsProblems) {
    test::temp_dir dir;
    test::write_file(dir.file("in.prn"), "A" + esc("~") + "B" + esc("L") + std::string("\x09\x00\x80", 3));
    std::string tool = QUARLEN_BUILD_DIR "/quarlen-print";
    test::run_result r = test::run_binary(tool, dir.path, {"in.prn", "-o", "page.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unknown"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ends inside"), std::string::npos) << r.err;
    page p;
    ASSERT_TRUE(pc::escp::read_page_png(dir.file("page.png"), p));
    EXPECT_GT(ink_in(p, 60, 55, 80, 80), 0);        // A
    EXPECT_TRUE(dot_at(p, 60 + 48, 60));            // the image's one column after "AB"

    test::write_file(dir.file("two.prn"), "A\x0c" "B\x0c");
    r = test::run_binary(tool, dir.path, {"two.prn", "-o", "two.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::exists(dir.file("two.png")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("two-2.png")));

    EXPECT_EQ(test::run_binary(tool, dir.path, {"missing.prn", "-o", "x.png"}).status, 1);
    EXPECT_EQ(test::run_binary(tool, dir.path, {"in.prn", "-o", "no/such/dir/x.png"}).status, 1);
    EXPECT_EQ(test::run_binary(tool, dir.path, {"in.prn"}).status, 2);
    EXPECT_EQ(test::run_binary(tool, dir.path, {"in.prn", "-o", "x.png", "--bogus"}).status, 2);
}

}  // namespace
