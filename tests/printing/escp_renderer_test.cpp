// The ESC/P page renderer, checked at the pixels the printer's geometry fixes: 240 dpi,
// column 0 at x 60, the top of the form at 1/4 inch (y 60), 10/9 pixel per 1/216 inch.
#include "pc/sim/escp_renderer.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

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

// The rows [top, bottom] of the unbroken run of ink down column x through row y; top >
// bottom when (x, y) is white.
std::pair<int, int> run_through(const page& p, int x, int y) {
    if (!p.at(x, y)) return {1, 0};
    int top = y, bottom = y;
    while (p.at(x, top - 1)) --top;
    while (p.at(x, bottom + 1)) ++bottom;
    return {top, bottom};
}

std::string esc(const std::string& rest) { return "\x1b" + rest; }

TEST(EscpRenderer, BitImageColumnsArePinsOfOneTwentiethInchColumns) {
    // ESC "L", 3 columns: the top pin, nothing, the bottom pin; then ESC "J" 26 and one
    // column with the top pin; then a column 60 columns (half an inch) to the right.
    std::string s = esc("L") + std::string("\x03\x00\x80\x00\x01", 5) + "\r" + esc("J\x1a") + esc("L") +
                    std::string("\x01\x00\x80", 3) + "\r" + esc("L") + std::string("\x3d\x00", 2) +
                    std::string(60, '\0') + "\x80";
    auto r = draw(s);
    ASSERT_EQ(r.pages.size(), 1u);
    const page& p = r.pages[0];
    EXPECT_TRUE(dot_at(p, 60, 60));  // column 0, top pin, top of form
    EXPECT_TRUE(dot_at(p, 64, 83));  // column 2, pin 8 (21/216 inch lower)
    EXPECT_EQ(ink_in(p, 62, 55, 62, 95), 0);  // column 1 stays white between them
    EXPECT_TRUE(dot_at(p, 60, 89));  // 26/216 inch further down
    EXPECT_TRUE(dot_at(p, 180, 89));  // half an inch to the right
    // Each dot alone is 3 pixels wide and one pin pitch tall (3 or 4 rows, 10/3 pixels),
    // around its centre; there is no other ink.
    int total = 0;
    for (auto [x, y] : {std::pair{60, 60}, {64, 83}, {60, 89}, {180, 89}}) {
        auto [top, bottom] = run_through(p, x, y);
        EXPECT_GE(bottom - top + 1, 3) << x << "," << y;
        EXPECT_LE(bottom - top + 1, 4) << x << "," << y;
        EXPECT_LE(y - top, 2);
        EXPECT_LE(bottom - y, 2);
        EXPECT_EQ(run_through(p, x - 1, y), run_through(p, x + 1, y));
        EXPECT_FALSE(p.at(x - 2, y) || p.at(x + 2, y));
        total += 3 * (bottom - top + 1);
    }
    EXPECT_EQ(ink_in(p, 0, 0, pc::escp::PAGE_WIDTH - 1, pc::escp::PAGE_HEIGHT - 1), total);
    EXPECT_FALSE(r.issues.any());
}

// Dots tall enough to touch: a column of all eight pins, two bands of it one band apart
// (as the chart printout lays its bands), and the stem of an "I" print as solid strokes
// with no white hairline, while every pin's dot stays centred on its own position.
TEST(EscpRenderer, SolidPinColumnsPrintWithoutWhiteHairlines) {
    std::string band = esc("L") + std::string("\x01\x00\xff", 3) + "\r";
    auto r = draw(band + esc("J\x18") + band + esc("J\x18") + "\n\nI");
    const page& p = r.pages[0];
    const int first_v = pc::escp::TOP_OF_FORM_V, last_v = first_v + 15 * 3;  // 16 pins, 1/72 inch apart
    auto [top, bottom] = run_through(p, 60, pc::escp::page_y(first_v));
    EXPECT_LE(pc::escp::page_y(first_v) - top, 2);
    EXPECT_LE(bottom - pc::escp::page_y(last_v), 2);
    EXPECT_GE(bottom, pc::escp::page_y(last_v) + 1) << "the run stops short of the sixteenth pin";
    for (int pin = 0; pin < 16; ++pin) EXPECT_TRUE(dot_at(p, 60, pc::escp::page_y(first_v + 3 * pin))) << pin;
    EXPECT_FALSE(p.at(60, top - 1) || p.at(60, bottom + 1));
    // The "I" two lines below the bands: its stem, 7 pins in the cell's middle column.
    const int line_v = first_v + 2 * 24 + 2 * pc::escp::LINE_SPACING_V;
    auto [stem_top, stem_bottom] = run_through(p, 68, pc::escp::page_y(line_v + 9));
    EXPECT_LE(stem_top, pc::escp::page_y(line_v + 3));
    EXPECT_GE(stem_bottom, pc::escp::page_y(line_v + 15));
}

TEST(EscpRenderer, TextRunsAtTenCharactersPerInchAndLinesAtOneSixthInch) {
    auto r = draw("I        I\rI\nI" + esc("x1") + "\nI");
    const page& p = r.pages[0];
    // The stem of "I" is its middle dot column, 2/60 inch into the cell.
    EXPECT_TRUE(dot_at(p, 68, 63));
    EXPECT_TRUE(dot_at(p, 68 + 216, 63));  // nine characters on: 0.9 inch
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
    // clang-format off
    const pages_case cases[] = {
        {"", 1}, {"\x0c", 1}, {"A\x0c", 1}, {"A\x0c" "B", 2}, {"A\x0c\x0c" "B\x0c", 3},
    };
    // clang-format on
    for (const pages_case& c : cases) {
        auto r = draw(c.stream);
        ASSERT_EQ(r.pages.size(), c.pages) << c.stream.size();
        for (const page& p : r.pages) {
            bool letter = ink_in(p, 60, 55, 80, 80) > 0;
            EXPECT_EQ(ink_in(p, 0, 0, pc::escp::PAGE_WIDTH - 1, pc::escp::PAGE_HEIGHT - 1) > 0, letter);
        }
    }
    // clang-format off
    auto two = draw("A\x0c" "B");
    // clang-format on
    EXPECT_GT(ink_in(two.pages[1], 60, 55, 80, 80), 0);  // B at the top of its own sheet
}

TEST(EscpRenderer, UnknownAndTruncatedEscapesAreDrawnAsFarAsTheyGo) {
    struct problem_case {
        std::string stream;
        int unknown;
        bool truncated;
        std::string described;  // a part of the one-line description
        int ink_x;  // a column where ink must stand (-1: none expected)
    };
    // clang-format off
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
    // clang-format on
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

// A stream given in pieces: its bytes read in chunks of the given size, counted.
struct chunked_source {
    std::string bytes;
    size_t chunk;
    size_t at = 0;
    size_t operator()(uint8_t* buffer, size_t size) {
        size_t n = std::min({size, chunk, bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    }
};

// The same stream over and over, count times, without holding it: for streams far
// longer than a test would keep in memory.
struct repeated_source {
    std::string prefix, unit, suffix;
    size_t count;
    size_t part = 0, at = 0;
    size_t operator()(uint8_t* buffer, size_t size) {
        size_t n = 0;
        while (n < size) {
            const std::string& s = part == 0 ? prefix : part == 1 ? unit : suffix;
            if (part > 2) break;
            if (at == s.size() || (part == 1 && count == 0)) {
                at = 0;
                if (part != 1 || count == 0 || --count == 0) ++part;
                continue;
            }
            size_t k = std::min(size - n, s.size() - at);
            std::memcpy(buffer + n, s.data() + at, k);
            n += k;
            at += k;
        }
        return n;
    }
};

// Drawn one page at a time, a stream read in any pieces gives the very pages and
// problems of the stream drawn whole, and each page is handed on as soon as the head
// has left it: before the bytes after its form feed are read.
TEST(EscpRenderer, PagesComeOneAtATimeAndMatchTheWholeStream) {
    const std::string image = esc("L") + std::string("\x04\x00\xff\x81\x18\xff", 6);
    // clang-format off
    const std::string paged = "A\x0c" "B" + image + "\x0c\x0c" "C" + esc("x1") + "D\x0c";
    const std::string streams[] = {
        "",
        paged,
        // A line at the foot of a sheet whose dots reach the top of the next one.
        "A" + std::string(69, '\n') + esc("J\x0a") + image + "\x0c" "Z" + esc("~") + esc("L\x09\x00\x80"),
        std::string(3, '\x0c') + "E" + esc("j\xff") + "F" + esc("C\x00\x01") + std::string(9, '\n') + "G",
    };
    // clang-format on
    for (const std::string& stream : streams) {
        SCOPED_TRACE(testing::PrintToString(stream.substr(0, 24)));
        auto whole = draw(stream);
        for (size_t chunk : {size_t(1), size_t(7), size_t(65536)}) {
            chunked_source source{stream, chunk};
            std::vector<page> pages;
            std::vector<size_t> read_when_handed;
            auto issues = pc::escp::render_pages(std::ref(source), [&](size_t index, page& sheet) {
                EXPECT_EQ(index, pages.size());
                pages.push_back(std::move(sheet));
                read_when_handed.push_back(source.at);
                return true;
            });
            ASSERT_EQ(pages.size(), whole.pages.size()) << chunk;
            for (size_t i = 0; i < pages.size(); ++i) EXPECT_TRUE(pages[i].ink == whole.pages[i].ink) << i;
            EXPECT_EQ(pc::escp::describe(issues), pc::escp::describe(whole.issues));
            if (chunk == 1 && stream == paged) {
                // Its first two pages: handed on at their form feeds.
                EXPECT_EQ(read_when_handed[0], 2u);
                EXPECT_EQ(read_when_handed[1], stream.find("\x0c\x0c") + 1);
            }
        }
    }
    // A sink that says no stops the drawing; the stream is not read on.
    std::string long_stream;
    for (int i = 0; i < 50; ++i) long_stream += "page\x0c";
    chunked_source source{long_stream, 5};
    int handed = 0;
    pc::escp::render_pages(std::ref(source), [&](size_t, page&) { return ++handed < 3; });
    EXPECT_EQ(handed, 3);
    EXPECT_EQ(source.at, 15u);
}

// Streams made to push the head's numbers out of range: far moves across, a form of
// 1/216 inch fed a few thousand million times, reverse feeds above the sheet's top,
// images longer than the line. Every number stays in range (the sanitizer build checks
// the arithmetic), no page number runs past the cap, and the head ends where a printer's
// would.
TEST(EscpRenderer, HostileStreamsKeepTheHeadOnThePaper) {
    struct hostile {
        const char* what;
        repeated_source stream;
        size_t pages;
        bool too_long;
        int page, x, y;  // a dot that must be there (page -1: none)
    };
    const std::string right = esc("\\") + std::string("\xff\x7f", 2);  // 32767/120 inch right
    const std::string long_image = esc("K") + std::string("\xff\xff", 2) + std::string(65535, '\x80');
    // clang-format off
    hostile cases[] = {
        // Moves beyond the end of the line are ignored, however many: "I" stays at column 0.
        {"far moves right", {"", right, "I", 20000}, 1, false, 0, 68, 70},
        {"far absolute moves", {"", esc("$") + std::string("\xff\xff", 2), "I", 3}, 1, false, 0, 68, 70},
        // An image longer than the line leaves the head at its end; 60/120 inch back is
        // then half an inch left of the line's end.
        {"an image past the line's end", {"", long_image, esc("\\") + std::string("\xc4\xff\x01\x00\x80", 5), 2},
         1, false, 0, pc::escp::page_x(80 * 72 - 360), 60},
        // 2.3 x 10^9 units of a 1-unit form, then a letter: the page count stops at the cap.
        {"a form of one unit fed on and on", {esc("3\x01") + esc("C\x01"), esc("J\xff"), "A", 9000000},
         1, true, -1, 0, 0},
        // Reverse feeds stop at the top of the sheet the head is on.
        {"reverse feeds above the sheet", {"A\x0c", esc("j\xff"), "I", 40}, 2, false, 1, 68, 2},
    };
    // clang-format on
    for (hostile& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<page> pages;
        auto issues = pc::escp::render_pages(std::ref(c.stream), [&](size_t, page& sheet) {
            pages.push_back(std::move(sheet));
            return true;
        });
        EXPECT_EQ(pages.size(), c.pages);
        EXPECT_EQ(issues.too_long, c.too_long);
        if (c.page >= 0 && size_t(c.page) < pages.size()) {
            EXPECT_TRUE(pages[size_t(c.page)].at(c.x, c.y)) << c.x << "," << c.y;
        }
        EXPECT_EQ(c.stream.part, 3u) << "the stream was not read to its end";
    }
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
    EXPECT_GT(ink_in(p, 60, 55, 80, 80), 0);  // A
    EXPECT_TRUE(dot_at(p, 60 + 48, 60));  // the image's one column after "AB"

    // clang-format off
    test::write_file(dir.file("two.prn"), "A\x0c" "B\x0c");
    // clang-format on
    r = test::run_binary(tool, dir.path, {"two.prn", "-o", "two.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::exists(dir.file("two.png")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("two-2.png")));

    EXPECT_EQ(test::run_binary(tool, dir.path, {"missing.prn", "-o", "x.png"}).status, 1);
    EXPECT_EQ(test::run_binary(tool, dir.path, {"in.prn", "-o", "no/such/dir/x.png"}).status, 1);
}

// Options as getopt_long takes them: every spelling of the output, -- before a file name
// that starts with a dash, and refusals that name the option, show the usage line and
// give status 2.
TEST(QuarlenPrint, TakesItsOptionsAsGnuProgramsDo) {
    test::temp_dir dir;
    const std::string tool = QUARLEN_BUILD_DIR "/quarlen-print";
    test::write_file(dir.file("-in.prn"), "A");
    const std::vector<std::string> accepted[] = {
        {"-o", "a.png", "--", "-in.prn"},   {"-oa.png", "--", "-in.prn"}, {"--output=a.png", "./-in.prn"},
        {"--output", "a.png", "./-in.prn"}, {"--out=a.png", "./-in.prn"}, {"./-in.prn", "--o", "a.png"},
    };
    for (const auto& args : accepted) {
        SCOPED_TRACE(testing::PrintToString(args));
        std::filesystem::remove(dir.file("a.png"));
        test::run_result r = test::run_binary(tool, dir.path, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::exists(dir.file("a.png")));
    }
    struct refusal {
        std::vector<std::string> args;
        std::string message;
    };
    const refusal refused[] = {
        {{"./-in.prn"}, "needs FILE.prn and -o PAGE.png"},
        {{"./-in.prn", "-o"}, "option -o needs a file name"},
        {{"./-in.prn", "--output"}, "option --output needs a file name"},
        {{"./-in.prn", "-o", "x.png", "--bogus"}, "unknown option '--bogus'"},
        {{"./-in.prn", "-o", "x.png", "-q"}, "unknown option '-q'"},
        {{"./-in.prn", "--help=yes"}, "option '--help' takes no value"},
        {{"-in.prn", "-o", "x.png"}, "unknown option '-i'"},
        {{"a.prn", "b.prn", "-o", "x.png"}, "one input file only"},
    };
    for (const refusal& c : refused) {
        SCOPED_TRACE(c.message);
        test::run_result r = test::run_binary(tool, dir.path, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("quarlen-print: " + c.message + "\nUsage: quarlen-print -o PAGE.png FILE.prn\n", 0), 0u)
            << r.err;
    }
    for (const char* help : {"-h", "--help", "--he"}) {
        test::run_result r = test::run_binary(tool, dir.path, {help});
        EXPECT_EQ(r.status, 0);
        for (const char* option : {"Usage: quarlen-print -o PAGE.png FILE.prn", "--output", "--help", "--version"})
            EXPECT_NE(r.out.find(option), std::string::npos) << help << " " << option;
    }
    for (const char* version : {"-V", "--version", "--v"}) {
        test::run_result r = test::run_binary(tool, dir.path, {version});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "quarlen-print " QUARLEN_VERSION "\n");
    }
}

// Input that is no printout is bounded: a stream that never ends (/dev/zero) or one
// larger than 16 MiB is refused there with status 1 and no page, a folder at once.
TEST(QuarlenPrint, RefusesEndlessAndOverlongInput) {
    test::temp_dir dir;
    const std::string tool = QUARLEN_BUILD_DIR "/quarlen-print";
    const off_t cap = off_t(16) << 20;
    // A page, then NULs (which a printer ignores) up to the cap, and one byte more.
    test::write_file(dir.file("exact.prn"), "A\x0c");
    ASSERT_EQ(truncate(dir.file("exact.prn").c_str(), cap), 0);
    test::write_file(dir.file("over.prn"), "A\x0c");
    ASSERT_EQ(truncate(dir.file("over.prn").c_str(), cap + 1), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    struct bound {
        const char* input;
        int status;
        std::string message;
        bool page;
    };
    const bound cases[] = {
        {"/dev/zero", 1, "quarlen-print: /dev/zero: larger than 16 MiB, not a printout (0 pages written)\n", false},
        {"over.prn", 1, "quarlen-print: over.prn: larger than 16 MiB, not a printout (1 page written)\n", true},
        {"exact.prn", 0, "", true},
        {"folder", 1, "quarlen-print: cannot read folder: Is a directory\n", false},
    };
    for (const bound& c : cases) {
        SCOPED_TRACE(c.input);
        std::filesystem::remove(dir.file("p.png"));
        test::run_result r = test::run_binary(tool, dir.path, {c.input, "-o", "p.png"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(std::filesystem::exists(dir.file("p.png")), c.page);
        EXPECT_FALSE(std::filesystem::exists(dir.file("p-2.png")));
    }
}

}  // namespace
