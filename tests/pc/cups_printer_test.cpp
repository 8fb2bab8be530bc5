// The CUPS printer in the process: the queue's state as the BIOS status byte, and what
// becomes of printouts when the server goes away or a job fails after CUPS took it.
#include "pc/cups/cups_server.h"
#include "pc/sim/escp_renderer.h"
#include "pc/sim/printer_backends.h"
#include "printing/chart_printout.h"
#include "printing/printing_support.h"
#include "shell/mazovia_text.h"
#include "support/cupsd.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using pc::cups::queue_state;

queue_state queue(int state, bool accepting, std::vector<std::string> reasons) {
    queue_state q;
    q.answered = q.found = true;
    q.name = "office";
    q.state = state;
    q.accepting = accepting;
    q.reasons = std::move(reasons);
    return q;
}

TEST(CupsStatus, TheQueuesStateIsTheBiosStatusByte) {
    using namespace pc;
    constexpr uint8_t PAPER = PRINTER_PAPER_OUT | PRINTER_IO_ERROR;
    queue_state unanswered, unknown;
    unknown.answered = true;
    struct status_case {
        const char* name;
        queue_state q;
        uint8_t status;
    };
    const status_case cases[] = {
        {"idle", queue(cups::QUEUE_IDLE, true, {}), PRINTER_READY},
        {"printing another job", queue(cups::QUEUE_PROCESSING, true, {}), PRINTER_READY},
        {"stopped", queue(cups::QUEUE_STOPPED, true, {"paused"}), PRINTER_IO_ERROR},
        {"rejecting jobs", queue(cups::QUEUE_IDLE, false, {}), PRINTER_IO_ERROR},
        {"offline", queue(cups::QUEUE_IDLE, true, {"offline-report"}), PRINTER_IO_ERROR},
        {"media-empty", queue(cups::QUEUE_IDLE, true, {"media-empty"}), PAPER},
        {"media-needed as an error", queue(cups::QUEUE_PROCESSING, true, {"toner-low-report", "media-needed-error"}),
         PAPER},
        {"paper out comes before stopped", queue(cups::QUEUE_STOPPED, false, {"media-empty-error"}), PAPER},
        {"a paper warning does not stop it", queue(cups::QUEUE_IDLE, true, {"media-empty-warning"}), PRINTER_READY},
        {"a paper report neither", queue(cups::QUEUE_IDLE, true, {"media-needed-report"}), PRINTER_READY},
        {"no such queue", unknown, PRINTER_IO_ERROR},
        {"no server", unanswered, PRINTER_IO_ERROR},
    };
    for (const status_case& c : cases) EXPECT_EQ(cups::bios_status(c.q), c.status) << c.name;
}

TEST(CupsStatus, MediaNamesGiveThePageSizeInPoints) {
    double w = 0, h = 0;
    ASSERT_TRUE(pc::cups::media_size_points("iso_a4_210x297mm", w, h));
    EXPECT_NEAR(w, 595.28, 0.01);
    EXPECT_NEAR(h, 841.89, 0.01);
    ASSERT_TRUE(pc::cups::media_size_points("na_letter_8.5x11in", w, h));
    EXPECT_NEAR(w, 612, 0.01);
    EXPECT_NEAR(h, 792, 0.01);
    EXPECT_FALSE(pc::cups::media_size_points("not-a-medium", w, h));
}

// A scheduler of this test's own, started for each case that needs one; libcups in the
// process is pointed at it and SIGPIPE is put back afterwards.
class CupsPrinter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cupsd_.ready()) << cupsd_.problem();
        std::string out;
        ASSERT_EQ(
            cupsd_.command(
                {"lpadmin", "-p", "office", "-E", "-v", "socket://127.0.0.1:" + std::to_string(printer_.port())}, &out),
            0)
            << out;
    }
    void TearDown() override { pc::unbind(); }

    // Waits up to 20 s for text to appear in what stderr got.
    static bool appears(test::stderr_capture& err, const std::string& text) {
        for (int i = 0; i < 400 && err.text().find(text) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return err.text().find(text) != std::string::npos;
    }

    test::sigpipe_ignored sigpipe_;
    test::private_cupsd cupsd_;
    test::print_listener printer_;
    test::cups_server_env env_{cupsd_.socket_path()};
    test::working_dir cwd_;  // where printouts that could not go out are kept
};

// Bindings the server can tell are wrong end the run at the start, as bad options do;
// a server that does not answer cannot tell, and the printouts then fail one by one.
TEST_F(CupsPrinter, AQueueTheServerDoesNotHaveIsABadBinding) {
    std::string error;
    EXPECT_FALSE(pc::make_printer("cups:nosuch", error));
    EXPECT_EQ(error, "--printer cups: the CUPS server at " + cupsd_.socket_path() + " has no queue 'nosuch'");
    EXPECT_FALSE(pc::make_printer("cups,raw", error));
    EXPECT_EQ(error, "--printer cups: the CUPS server at " + cupsd_.socket_path() +
                         " has no default destination; name a queue as cups:QUEUE");
    cupsd_.stop();
    test::stderr_capture err;
    EXPECT_TRUE(pc::make_printer("cups:nosuch", error));
    EXPECT_EQ(err.text(), "quarlen: printer: no CUPS server answers at " + cupsd_.socket_path() +
                              "; printouts fail until it answers\n");
}

// A short printout: a line of text and the form feed.
const std::vector<uint8_t> LITTLE_PRINTOUT = {'\r', 'Q', 'U', 'A', 'R', 'L', 'E', 'N', '\r', '\n', 12};

void print_all(pc::printer_device& printer, const std::vector<uint8_t>& stream) {
    for (uint8_t byte : stream) printer.print(byte);
}

// The server goes away in the middle of a run: a printout whose form feed comes after
// that is said once on stderr and kept in the current folder; the next printout stops at
// its first byte with the station's I/O error message.
TEST_F(CupsPrinter, AServerStoppedMidRunLosesNoPrintout) {
    test::start_headless("", false);  // the date the titles carry
    test::stderr_capture err;
    std::string error;
    std::unique_ptr<pc::printer_device> printer = pc::make_printer("cups:office", error);
    ASSERT_TRUE(printer) << error;
    printer->init();
    EXPECT_EQ(printer->status(), PRINTER_READY);
    print_all(*printer, LITTLE_PRINTOUT);
    ASSERT_EQ(printer_.jobs(1, 20000).size(), 1u) << cupsd_.error_log();
    EXPECT_EQ(printer_.jobs(1, 0)[0].substr(0, 5), "%PDF-");

    printer->init();
    EXPECT_EQ(printer->status(), PRINTER_READY);
    std::vector<uint8_t> body(LITTLE_PRINTOUT.begin(), LITTLE_PRINTOUT.end() - 1);
    print_all(*printer, body);
    cupsd_.stop();
    printer->print(12);
    printer->shutdown();
    const std::string said = err.text();
    EXPECT_NE(said.find("quarlen: printer: CUPS did not take \"QUARLEN 2001-05-07 draft\" for office: "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("; the printout is kept as ./printout-1.png (its ESC/P bytes in ./printout-1.prn)\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("quarlen: printer:"), said.rfind("quarlen: printer:")) << "said once: " << said;
    EXPECT_EQ(test::read_file(cwd_.file("printout-1.prn")),
              std::string(LITTLE_PRINTOUT.begin(), LITTLE_PRINTOUT.end()));
    pc::escp::page kept;
    EXPECT_TRUE(pc::escp::read_page_png(cwd_.file("printout-1.png"), kept));
    EXPECT_EQ(printer_.connections(), 1u);

    // The station's next printout, with the server still gone.
    printing_test::station s = printing_test::start("2001-05-07", {' '});
    pc::set_printer(pc::make_printer("cups:office", error));
    print_chart();
    ASSERT_EQ(s.keys->screens.size(), 1u);
    EXPECT_TRUE(printing_test::message_line_is(printing_test::box_of(s.keys->screens[0]), "Błąd drukowania"_mz));
    pc::unbind();
    EXPECT_FALSE(std::filesystem::exists(cwd_.file("printout-2.prn")));  // nothing was printed
}

// CUPS takes the job and then gives it up (its printer does not answer, and the queue
// aborts such jobs): the station, still running, says so once with CUPS's words and
// keeps the printout.
TEST_F(CupsPrinter, AJobThatFailsAfterSubmissionIsSaidOnceAndKept) {
    const std::string uri = "socket://127.0.0.1:" + std::to_string(test::closed_port()) + "/?contimeout=1";
    std::string out;
    ASSERT_EQ(
        cupsd_.command({"lpadmin", "-p", "broken", "-E", "-v", uri, "-o", "printer-error-policy=abort-job"}, &out), 0)
        << out;
    test::start_headless("", false);
    test::stderr_capture err;
    std::string error;
    std::unique_ptr<pc::printer_device> printer = pc::make_printer("cups:broken", error);
    ASSERT_TRUE(printer) << error;
    printer->init();
    print_all(*printer, LITTLE_PRINTOUT);
    ASSERT_TRUE(appears(err, "quarlen: printer: CUPS job broken-")) << err.text() << cupsd_.error_log();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // two more rounds of asking
    printer->shutdown();
    const std::string said = err.text();
    EXPECT_NE(said.find("(\"QUARLEN 2001-05-07 draft\") was aborted: "), std::string::npos) << said;
    EXPECT_NE(said.find("; the printout is kept as ./printout-1.png (its ESC/P bytes in ./printout-1.prn)\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("quarlen: printer:"), said.rfind("quarlen: printer:")) << "said once: " << said;
    EXPECT_EQ(test::read_file(cwd_.file("printout-1.prn")),
              std::string(LITTLE_PRINTOUT.begin(), LITTLE_PRINTOUT.end()));
}

}  // namespace
