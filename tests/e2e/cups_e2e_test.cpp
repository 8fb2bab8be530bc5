// The station printing through a real CUPS: a private cupsd with queues whose printers
// are listeners of the test. The pages that arrive are rasterised with pdftoppm and
// compared dot for dot with the png printer's pages of the same run; raw jobs carry the
// file printer's bytes; the queue's state shows as the station's printer messages.
#include "pc/sim/escp_renderer.h"
#include "printing/printing_support.h"
#include "shell/mazovia_text.h"
#include "support/cupsd.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using test::listener_mode;
using test::print_listener;
using test::private_cupsd;

// The chart display, drawn as lines at the fast pace from the simulated card's sine.
const std::string CHART_CONFIG = test::config_text()
                                     .display('2')
                                     .chart('2')
                                     .speed('2')
                                     .multiplier("025")
                                     .units("V  ", "mV ", "A  ", "mA ", "C  ")
                                     .line_end("\n");
// A draft and an NLQ printout, then the end.
constexpr const char* TWO_PRINTOUTS = "wait:12 F8 F1 wait:7 F8 F2 F10 \"n\"\n";
// One draft printout whose failure is awaited with a key: the box is shot then.
constexpr const char* ONE_PRINTOUT_SHOT = "wait:5 F8 F1 shot:box.png Space F10 \"n\"\n";

test::run_result station(const test::temp_dir& dir, const std::string& printer, const std::string& keys) {
    test::write_file(dir.file("QUARLEN.CFG"), CHART_CONFIG);
    test::write_file(dir.file("keys.txt"), keys);
    return test::run_quarlen(dir.path, {"--video", "headless", "--lpt1", "sim:sine:5", "--lpt2", "none", "--printer",
                                        printer, "--date", "2003-01-02", "--keys", "keys.txt"});
}

// The printer-message line of a screenshot's command-bar box.
bool box_says(const std::string& shot, const char* text) {
    test::picture picture = test::load_picture(shot);
    if (!picture.valid()) return false;
    printing_test::box shown;
    for (int y = 400; y <= 440; ++y)
        for (int x = 20; x <= 620; ++x) shown.push_back(uint8_t(picture.at(x, y)));
    printing_test::start();  // a screen with the station's glyphs for the Polish letters
    bool same = printing_test::message_line_is(shown, text);
    pc::unbind();
    return same;
}

// Waits until every job of the queue has reached a final state, then returns them. (A
// finished job's name may no longer be given: cupsd lets go of it.)
std::vector<std::pair<std::string, std::string>> settled_jobs(const private_cupsd& cupsd, const std::string& queue,
                                                              size_t count) {
    std::vector<std::pair<std::string, std::string>> jobs;
    for (int i = 0; i < 200; ++i) {
        jobs = cupsd.jobs(queue);
        bool settled = jobs.size() >= count;
        for (const auto& job : jobs) settled = settled && job.second != "pending" && job.second != "processing";
        if (settled) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return jobs;
}

std::string queue_uri(const print_listener& printer) { return "socket://127.0.0.1:" + std::to_string(printer.port()); }

class CupsRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cupsd_ = new private_cupsd(); }
    static void TearDownTestSuite() {
        delete cupsd_;
        cupsd_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(cupsd_->ready()) << cupsd_->problem();
        env_ = std::make_unique<test::cups_server_env>(cupsd_->socket_path());
    }
    void TearDown() override { env_.reset(); }

    // A queue without a driver (the document goes to the printer as it is) on a printer.
    static void add_queue(const std::string& name, const print_listener& printer, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"lpadmin", "-p", name, "-E", "-v", queue_uri(printer)};
        args.insert(args.end(), more.begin(), more.end());
        std::string out;
        ASSERT_EQ(cupsd_->command(args, &out), 0) << out;
    }

    static private_cupsd* cupsd_;
    std::unique_ptr<test::cups_server_env> env_;
};
private_cupsd* CupsRun::cupsd_ = nullptr;

// Each printout arrives as one PDF page whose dots, rasterised at the renderer's 240 dpi,
// are the png printer's dots position for position, on A4 or on Letter as the queue's
// default media says.
TEST_F(CupsRun, PrintoutsArriveAsPdfPagesWithThePngPrintersDotsOnTheQueuesPaper) {
    test::temp_dir reference;
    ASSERT_EQ(station(reference, "png:prints", TWO_PRINTOUTS).status, 0);
    pc::escp::page expected[2];
    ASSERT_TRUE(pc::escp::read_page_png(reference.file("prints/printout-1.png"), expected[0]));
    ASSERT_TRUE(pc::escp::read_page_png(reference.file("prints/printout-2.png"), expected[1]));

    struct paper_case {
        const char* queue;
        const char* media;
        int width, height;  // the paper at 240 dpi as pdftoppm rounds it up
    };
    for (paper_case paper :
         {paper_case{"a4", "iso_a4_210x297mm", 1985, 2807}, paper_case{"letter", "na_letter_8.5x11in", 2040, 2640}}) {
        SCOPED_TRACE(paper.queue);
        print_listener printer;
        add_queue(paper.queue, printer, {"-o", std::string("media-default=") + paper.media});
        test::temp_dir dir;
        test::run_result r = station(dir, std::string("cups:") + paper.queue, TWO_PRINTOUTS);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("printer:"), std::string::npos) << r.err;
        std::vector<std::string> received = printer.jobs(2, 20000);
        ASSERT_EQ(received.size(), 2u) << cupsd_->error_log();
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i == 0 ? "draft" : "NLQ");
            ASSERT_EQ(received[size_t(i)].substr(0, 5), "%PDF-");
            EXPECT_TRUE(test::rasterise_pdf(received[size_t(i)], 2, 240).ink.empty()) << "one page only";
            test::raster page = test::rasterise_pdf(received[size_t(i)], 1, 240);
            ASSERT_EQ(page.width, paper.width);
            ASSERT_EQ(page.height, paper.height);
            int ink = 0, differ = 0, first_x = -1, first_y = -1;
            const int w = std::max(page.width, pc::escp::PAGE_WIDTH), h = std::max(page.height, pc::escp::PAGE_HEIGHT);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    bool want = expected[i].at(x, y);
                    ink += want;
                    if (page.at(x, y) != want && differ++ == 0) first_x = x, first_y = y;
                }
            EXPECT_GT(ink, 5000);
            EXPECT_EQ(differ, 0) << "the first at (" << first_x << ", " << first_y << ")";
        }
        auto jobs = settled_jobs(*cupsd_, paper.queue, 2);
        ASSERT_EQ(jobs.size(), 2u);
        EXPECT_EQ(jobs[0].second, "completed");
        EXPECT_EQ(jobs[1].second, "completed");
    }
}

// With raw the printer receives the station's ESC/P stream itself, byte for byte what
// the file printer writes for the same run.
TEST_F(CupsRun, RawJobsCarryTheFilePrintersStream) {
    test::temp_dir reference;
    ASSERT_EQ(station(reference, "file:out.prn", TWO_PRINTOUTS).status, 0);
    const std::string stream = test::read_file(reference.file("out.prn"));
    ASSERT_GT(stream.size(), 20000u);

    print_listener printer;
    add_queue("dotmatrix", printer);
    test::temp_dir dir;
    test::run_result r = station(dir, "cups:dotmatrix,raw", TWO_PRINTOUTS);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> received = printer.jobs(2, 20000);
    ASSERT_EQ(received.size(), 2u) << cupsd_->error_log();
    EXPECT_EQ(received[0].back(), '\x0c');
    EXPECT_EQ(received[0] + received[1], stream);
    auto jobs = settled_jobs(*cupsd_, "dotmatrix", 2);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].second, "completed");
}

// The queue's state as the station's printer messages: a stopped, rejecting or offline
// queue is a printer error, media-empty or media-needed a printer out of paper, each
// shown at the first byte with nothing sent; a warning does not stop the printout.
TEST_F(CupsRun, TheQueuesStateGivesTheStationsPrinterMessages) {
    print_listener printer;
    struct state_case {
        const char* queue;
        std::vector<std::string> make_it_so;  // after the queue is added
        const char* message;  // nullptr: the printout goes out
    };
    const state_case cases[] = {
        {"disabled", {"cupsdisable", "disabled"}, "Błąd drukowania"_mz},
        {"rejecting", {"cupsreject", "rejecting"}, "Błąd drukowania"_mz},
        {"offline", {"lpadmin", "-p", "offline", "-o", "printer-state-reasons=offline-report"}, "Błąd drukowania"_mz},
        {"empty",
         {"lpadmin", "-p", "empty", "-o", "printer-state-reasons=media-empty"},
         "Brak papieru - przerwanie drukowania "},
        {"needed",
         {"lpadmin", "-p", "needed", "-o", "printer-state-reasons=media-needed-error"},
         "Brak papieru - przerwanie drukowania "},
        {"low", {"lpadmin", "-p", "low", "-o", "printer-state-reasons=media-empty-warning"}, nullptr},
    };
    size_t printed = 0;
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.queue);
        add_queue(c.queue, printer);
        std::string out;
        ASSERT_EQ(cupsd_->command(c.make_it_so, &out), 0) << out;
        test::temp_dir dir;
        test::run_result r = station(dir, std::string("cups:") + c.queue, ONE_PRINTOUT_SHOT);
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.message) {
            EXPECT_TRUE(box_says(dir.file("box.png"), c.message));
            EXPECT_TRUE(cupsd_->jobs(c.queue).empty());
        } else {
            EXPECT_EQ(printer.jobs(++printed, 20000).size(), printed);
        }
    }
    EXPECT_EQ(printer.connections(), printed);
}

// A "server" that takes the connection and never answers: the station's question times
// out within its own budget, well inside the channel's 8 seconds, and the printout stops
// with the I/O error message (not the busy printer's time-out); the default binding
// falls back to png:.
TEST_F(CupsRun, AServerThatNeverAnswersIsAnIoErrorInTime) {
    print_listener silent(listener_mode::never_accepts);
    test::cups_server_env env("127.0.0.1:" + std::to_string(silent.port()));
    test::temp_dir dir;
    test::run_result r = station(dir, "cups:office", ONE_PRINTOUT_SHOT);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("printouts fail until it answers"), std::string::npos) << r.err;
    EXPECT_TRUE(box_says(dir.file("box.png"), "Błąd drukowania"_mz));

    if (access("/dev/usb/lp0", F_OK) == 0 || access("/dev/lp0", F_OK) == 0) return;  // a device comes first
    test::run_result help = test::run_quarlen(dir.path, {"--help"});
    EXPECT_NE(help.out.find("--printer png:. unless given"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("no CUPS server answers at 127.0.0.1:"), std::string::npos) << help.out;
}

// A queue whose printer never takes the connection: the jobs stay with CUPS, named with
// the printout's date and quality, and the station goes on and ends as usual, saying
// nothing.
TEST_F(CupsRun, AQueueWhosePrinterNeverAcceptsDoesNotHoldTheStation) {
    print_listener never(listener_mode::never_accepts);
    add_queue("jammed", never);
    test::temp_dir dir;
    test::run_result r = station(dir, "cups:jammed", TWO_PRINTOUTS);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("printer:"), std::string::npos) << r.err;
    auto jobs = cupsd_->jobs("jammed");
    for (int i = 0; i < 100 && !jobs.empty() && jobs[0].second == "pending"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the scheduler has yet to start it
        jobs = cupsd_->jobs("jammed");
    }
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], std::make_pair(std::string("QUARLEN 2003-01-02 draft"), std::string("processing")));
    EXPECT_EQ(jobs[1], std::make_pair(std::string("QUARLEN 2003-01-02 NLQ"), std::string("pending")));
    EXPECT_EQ(never.connections(), 0u);
}

// Without --printer and without an lp device: png:. while the server has no default
// destination, then its default destination, which --help and --probe name with the
// queue's state, reasons and formats.
TEST_F(CupsRun, TheDefaultDestinationBecomesThePrinterAndIsProbed) {
    if (access("/dev/usb/lp0", F_OK) == 0 || access("/dev/lp0", F_OK) == 0)
        GTEST_SKIP() << "an lp device on this machine comes before CUPS";
    test::temp_dir dir;
    test::run_result before = test::run_quarlen(dir.path, {"--help"});
    EXPECT_NE(before.out.find("--printer png:. unless given"), std::string::npos) << before.out;
    EXPECT_NE(before.out.find("has no default destination"), std::string::npos) << before.out;

    print_listener printer;
    add_queue("office", printer, {"-o", "media-default=iso_a4_210x297mm"});
    std::string out;
    ASSERT_EQ(cupsd_->command({"lpadmin", "-d", "office"}, &out), 0) << out;
    test::run_result help = test::run_quarlen(dir.path, {"--help"});
    EXPECT_NE(help.out.find("--printer cups:office unless given"), std::string::npos) << help.out;
    test::run_result probe = test::run_quarlen(dir.path, {"--probe", "--lpt1", "none", "--lpt2", "none"});
    EXPECT_EQ(probe.status, 0) << probe.err;
    for (const std::string& line :
         {"Printer cups:office (the default: no /dev/usb/lp0 or /dev/lp0; the default destination of the CUPS "
          "server at " +
              cupsd_->socket_path() + "):",
          std::string("  queue office (the default destination)\n"), std::string("  state: idle, accepting jobs\n"),
          std::string("  reasons: none\n"),
          std::string("  accepted formats: application/pdf, application/vnd.cups-raw"),
          std::string("  default media: iso_a4_210x297mm\n"), std::string("  status 0x90: ready")})
        EXPECT_NE(probe.out.find(line), std::string::npos) << line << "\n" << probe.out;

    // A default the user names (LPDEST, as lp takes it) that the server does not have is
    // no printer; the station falls back to png:. rather than refusing to start.
    test::run_result stale;
    {
        test::scoped_env lpdest("LPDEST", "gone");
        stale = test::run_quarlen(dir.path, {"--help"});
    }
    EXPECT_NE(stale.out.find("--printer png:. unless given"), std::string::npos) << stale.out;
    EXPECT_NE(stale.out.find("has no queue 'gone'"), std::string::npos) << stale.out;

    // The station then prints there by itself.
    test::write_file(dir.file("QUARLEN.CFG"), CHART_CONFIG);
    test::write_file(dir.file("keys.txt"), "wait:5 F8 F1 F10 \"n\"");
    test::run_result r = test::run_quarlen(
        dir.path, {"--video", "headless", "--lpt1", "sim:sine:5", "--lpt2", "none", "--keys", "keys.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(printer.jobs(1, 20000).size(), 1u);
}

}  // namespace
