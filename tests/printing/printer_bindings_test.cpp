// The printers behind --printer: the binding's syntax, the file printer's faults, the
// Linux device printer on things that are not printers, and the png printer's files.
#include "pc/sim/printer_backends.h"
#include "pc/sim/escp_renderer.h"
#include "printing/printer_channel.h"
#include "printing/printing_support.h"
#include "shell/mazovia_text.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::unique_ptr<pc::printer_device> bind_printer(const std::string& binding_text) {
    std::string error;
    auto printer = pc::make_printer(binding_text, error);
    EXPECT_TRUE(printer) << binding_text << ": " << error;
    return printer;
}

bool ready(uint8_t status) { return (status & PRINTER_NOT_BUSY) && !(status & (PRINTER_PAPER_OUT | PRINTER_IO_ERROR)); }

TEST(PrinterBinding, RefusesMalformedBindingsWithAReason) {
    test::temp_dir dir;
    struct bad_case {
        std::string binding_text;
        std::string reason;  // a part of the message
    };
    const bad_case cases[] = {
        {"file:", "needs a path"},
        {"file:" + dir.file("out.prn") + ",paper=", "paper="},
        {"file:" + dir.file("out.prn") + ",paper=-3", "paper="},
        {"file:" + dir.file("out.prn") + ",paper=12x", "paper="},
        {"file:" + dir.file("out.prn") + ",stuk", "unknown option 'stuk'"},
        {"file:" + dir.file("missing/out.prn"), "cannot open"},
        {"device:", "needs a path"},
        {"lpt:/dev/lp0", "--printer takes"},
        {"file", "--printer takes"},
        {"png:" + dir.file("plain-file") + "/sub",
         "cannot create the folder " + dir.file("plain-file") + "/sub: " + std::strerror(ENOTDIR)},
        {"png:" + dir.file("plain-file"),
         "cannot create the folder " + dir.file("plain-file") + ": " + std::strerror(ENOTDIR)},
        // Written from its start, a file or a disk would be overwritten: never a device.
        {"device:" + dir.file("plain-file"),
         "--printer device:" + dir.file("plain-file") + ": not a printer: a regular file"},
        {"device:" + dir.path, "not a printer: a folder"},
        {"cups:office,paper=a5", "paper= takes a4 or letter, not 'a5'"},
        {"cups,colour", "unknown option 'colour' (raw, paper=a4|letter)"},
        {"cups:office,raw,paper=a4", "raw sends the printer's own bytes"},
        {"cupsx", "--printer takes"},
    };
    test::write_file(dir.file("plain-file"), "x");
    for (const bad_case& c : cases) {
        std::string error;
        EXPECT_FALSE(pc::make_printer(c.binding_text, error)) << c.binding_text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.binding_text << " gave: " << error;
    }
}

TEST(FilePrinter, AppendsTheStreamAndFlushesAtLineEnds) {
    test::temp_dir dir;
    std::string path = dir.file("out.prn");
    test::write_file(path, "old");
    auto printer = bind_printer("file:" + path);
    EXPECT_TRUE(ready(printer->init()));
    for (uint8_t b : {uint8_t('A'), uint8_t(0), uint8_t(255), uint8_t(13)}) EXPECT_TRUE(ready(printer->print(b)));
    // The carriage return pushed the bytes out while the printer is still open.
    EXPECT_EQ(test::read_file(path), std::string("oldA\0\xFF\r", 7));
}

TEST(FilePrinter, RunsOutOfPaperAfterNBytesAndKeepsWhatWasAccepted) {
    test::temp_dir dir;
    std::string path = dir.file("out.prn");
    auto printer = bind_printer("file:" + path + ",paper=3");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ready(printer->status())) << i;
        printer->print(uint8_t('a' + i));
    }
    uint8_t status = printer->status();
    EXPECT_TRUE(status & PRINTER_PAPER_OUT);
    EXPECT_FALSE(status & PRINTER_NOT_BUSY);
    EXPECT_TRUE(printer->print('x') & PRINTER_TIMEOUT);  // refused, not written
    EXPECT_TRUE(printer->init() & PRINTER_PAPER_OUT);  // initialising brings no paper
    EXPECT_EQ(test::read_file(path), "abc");
}

TEST(FilePrinter, StuckAndErrorPrintersNeverTakeAByte) {
    test::temp_dir dir;
    std::string path = dir.file("out.prn");
    auto stuck = bind_printer("file:" + path + ",stuck");
    auto broken = bind_printer("file:" + path + ",error");
    for (int i = 0; i < 3; ++i) {
        uint8_t s = stuck->status();
        EXPECT_EQ(s & (PRINTER_NOT_BUSY | PRINTER_PAPER_OUT | PRINTER_IO_ERROR), 0) << int(s);
        EXPECT_TRUE(broken->status() & PRINTER_IO_ERROR);
        stuck->print('s');
        broken->print('e');
    }
    stuck.reset();
    broken.reset();
    EXPECT_EQ(test::read_file(path), "");
}

// Every write is checked: a file past the size limit (a disk that fills) makes the
// printer report an I/O error from the next byte on (the old printer dropped the bytes
// and reported nothing), told once on stderr.
TEST(FilePrinter, AWriteThatFailsIsAnIoErrorToldOnce) {
    test::c_messages english;
    test::temp_dir dir;
    const std::string path = dir.file("out.prn");
    // stderr into a pipe, which no file size limit cuts short.
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    std::fflush(stderr);
    const int saved_err = dup(2);
    dup2(err_pipe[1], 2);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_limit {};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 3;
    setrlimit(RLIMIT_FSIZE, &limit);
    auto printer = bind_printer("file:" + path);
    const bool ready_at_first = ready(printer->init());
    for (int i = 0; i < 3; ++i) printer->print(uint8_t('a' + i));
    const bool ready_after_three = ready(printer->status());
    printer->print('d');
    const uint8_t after = printer->status();
    printer->print('e');
    printer.reset();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    std::fflush(stderr);
    dup2(saved_err, 2);
    close(saved_err);
    close(err_pipe[1]);
    char said[256] = {};
    const ssize_t n = read(err_pipe[0], said, sizeof said);
    close(err_pipe[0]);

    EXPECT_TRUE(ready_at_first);
    EXPECT_TRUE(ready_after_three) << "the bytes the disk took";
    EXPECT_TRUE(after & PRINTER_IO_ERROR);
    EXPECT_FALSE(after & PRINTER_NOT_BUSY);
    EXPECT_EQ(std::string(said, n > 0 ? size_t(n) : 0), "quarlen: " + path + ": File too large\n");
    EXPECT_EQ(test::read_file(path), "abc");
}

// A printout to file:/dev/full stops with the printer's error message.
TEST(FilePrinter, APrintoutToAFullDeviceStopsWithBladDrukowania) {
    test::c_messages english;
    testing::internal::CaptureStderr();
    test::start_headless("", true, "file:/dev/full");
    printer_init();
    EXPECT_EQ(printer_put(13), 1);  // handed over; the device refused it
    EXPECT_EQ(printer_put(10), 0);
    EXPECT_TRUE(printing_test::message_line_is(printing_test::current_box(), "Błąd drukowania"_mz));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarlen: /dev/full: No space left on device\n");
}

// A FIFO as the printer file: nobody reading is no reason to refuse the binding, nor to
// hang; it reads as an I/O error until a printout finds a reader, and a reader that goes
// away is an I/O error again.
TEST(FilePrinter, AFifoIsOpenedWithoutBlocking) {
    test::c_messages english;
    test::temp_dir dir;
    const std::string fifo = dir.file("printer");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    testing::internal::CaptureStderr();
    auto printer = bind_printer("file:" + fifo);
    EXPECT_TRUE(printer->init() & PRINTER_IO_ERROR);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(ready(printer->init()));
    printer->print('o');
    printer->print('k');
    char got[4] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 2);
    EXPECT_EQ(std::string(got, 2), "ok");
    close(reader);
    printer->print('x');
    EXPECT_TRUE(printer->status() & PRINTER_IO_ERROR);
    printer.reset();
    const std::string said = testing::internal::GetCapturedStderr();
    std::signal(SIGPIPE, old_pipe);
    const std::string no_reader = "quarlen: " + fifo + ": No such device or address (no process reads from the FIFO)\n";
    EXPECT_EQ(said, no_reader + no_reader + "quarlen: " + fifo + ": Broken pipe\n");
}

TEST(DevicePrinter, MapsLpAndUsblpStatusOntoTheBiosBits) {
    struct status_case {
        bool usb;
        int raw;
        uint8_t bios;
    };
    const status_case cases[] = {
        // lp: raw status register; nBUSY (bit 7) reads 1 when not busy, nERROR 1 when fine.
        {false, 0xD8, 0x90},  // not busy, ack high, selected, no error: ready
        {false, 0x58, 0x10},  // busy
        {false, 0x30, 0x78},  // busy, paper out, error line low
        {false, 0x98, 0xD0},  // not busy with ack low
        {false, 0x07, 0x48},  // low bits are not status lines
        // usblp: only paper empty, selected and not-error; never busy.
        {true, 0x18, 0x90},
        {true, 0x38, 0xB0},
        {true, 0x10, 0x98},
        {true, 0x00, 0x88},
    };
    for (const status_case& c : cases) {
        uint8_t got = c.usb ? pc::bios_status_from_usblp(c.raw) : pc::bios_status_from_lp(c.raw);
        EXPECT_EQ(got, c.bios) << (c.usb ? "usblp " : "lp ") << c.raw;
    }
}

TEST(DevicePrinter, AMissingDeviceReadsAsAnIoErrorUntilItAppears) {
    test::c_messages english;
    test::temp_dir dir;
    std::string path = dir.file("lp0");
    testing::internal::CaptureStderr();
    auto printer = bind_printer("device:" + path);
    EXPECT_TRUE(printer->init() & PRINTER_IO_ERROR);
    // At the binding (the station starts all the same) and at the printout.
    const std::string said = "quarlen: " + path +
                             ": No such file or directory (no such device: is the printer "
                             "connected and switched on?)";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said + "; each printout tries it again\n" + said + "\n");
    EXPECT_TRUE(printer->status() & PRINTER_IO_ERROR);
    EXPECT_TRUE(printer->print('x') & PRINTER_IO_ERROR);
    // The next initialisation opens it; a pipe has no status lines, so it is ready.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(ready(printer->init()));
    printer->print('o');
    printer->print('k');
    printer.reset();
    char got[4] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 2);
    EXPECT_STREQ(got, "ok");
    close(reader);
    // A regular file that appears there instead is never written.
    std::filesystem::remove(path);
    printer = bind_printer("device:" + dir.file("later"));
    test::write_file(dir.file("later"), "keep");
    EXPECT_TRUE(printer->init() & PRINTER_IO_ERROR);
    printer->print('x');
    EXPECT_EQ(test::read_file(dir.file("later")), "keep");
}

// A pipe with a reader that does not read stands in for a printer that stops taking
// bytes: the write would block, so the printer must read as busy and lose nothing.
TEST(DevicePrinter, AFullDeviceReadsBusyAndLosesNoByte) {
    test::temp_dir dir;
    std::string path = dir.file("fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto printer = bind_printer("device:" + path);
    ASSERT_TRUE(ready(printer->init()));
    std::string sent;
    int busy_reads = 0;
    for (int i = 0; i < 200000 && busy_reads == 0; ++i) {
        uint8_t s = printer->status();
        if (!ready(s)) {
            ++busy_reads;
            EXPECT_EQ(s & (PRINTER_PAPER_OUT | PRINTER_IO_ERROR), 0);
            break;
        }
        uint8_t b = uint8_t(i * 7);
        printer->print(b);
        sent.push_back(char(b));
    }
    ASSERT_EQ(busy_reads, 1) << "the pipe never filled";
    EXPECT_TRUE(printer->print('!') & PRINTER_TIMEOUT);  // refused while busy
    std::string received;
    char buf[4096];
    for (;;) {
        ssize_t n = read(reader, buf, sizeof buf);
        if (n > 0) {
            received.append(buf, size_t(n));
            continue;
        }
        // Drained: the held-back byte goes out at the next status read.
        if (received.size() < sent.size() && ready(printer->status())) continue;
        break;
    }
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    close(reader);
}

TEST(DevicePrinter, AReaderThatGoesAwayIsAnIoErrorNotACrash) {
    // The tests ignore SIGPIPE; for this one the default is back, as in a program that did
    // not ignore it, so a printer that let it through would end the test program.
    test::scoped_signals keep_signals;
    std::signal(SIGPIPE, SIG_DFL);
    test::temp_dir dir;
    std::string path = dir.file("fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto printer = bind_printer("device:" + path);
    ASSERT_TRUE(ready(printer->init()));
    close(reader);
    printer->print('x');  // EPIPE, and no SIGPIPE
    EXPECT_TRUE(printer->status() & PRINTER_IO_ERROR);
}

// After each printout stderr says where it went: the file printer counts what a printout
// appended to a regular file (a form feed inside an escape sequence ends nothing), the
// png printer names its pages and the .prn.
TEST(PrinterMessages, EachPrintoutIsNamedOnStderrWhenItEnds) {
    test::temp_dir dir;
    const std::string out = dir.file("out.prn");
    test::run_result r = test::run_in_child([&] {
        for (const std::string& binding : {"file:" + out, std::string("file:/dev/null"), "png:" + dir.file("pages")}) {
            std::string error;
            auto printer = pc::make_printer(binding, error);
            if (!printer) _exit(1);
            printer->init();
            // clang-format off
            for (char c : std::string("AB\x0c" "\x1bJ\x0c" "C\x0c" "D", 9)) printer->print(uint8_t(c));
            // clang-format on
            std::fflush(stderr);
            std::fprintf(stderr, "-- end of run\n");
            printer->shutdown();
        }
    });
    EXPECT_EQ(r.status, 99);
    const std::string pages = dir.file("pages/printout-");
    // clang-format off
    EXPECT_EQ(r.err, "quarlen: printout appended to " + out + " (3 bytes)\n"
                     "quarlen: printout appended to " + out + " (5 bytes)\n"
                     "-- end of run\n"
                     "quarlen: printout appended to " + out + " (1 bytes)\n"
                     "-- end of run\n"
                     "quarlen: printout saved as " + pages + "1.png (its ESC/P bytes in " + pages + "1.prn)\n"
                     "quarlen: printout saved as " + pages + "2.png (its ESC/P bytes in " + pages + "2.prn)\n"
                     "-- end of run\n"
                     "quarlen: printout saved as " + pages + "3.png (its ESC/P bytes in " + pages + "3.prn)\n");
    // clang-format on
    EXPECT_EQ(test::read_file(out).size(), 9u);
}

TEST(PngPrinter, KeepsEachPrintoutAsPrnAndPngNumberedOnFromTheFolder) {
    test::temp_dir dir;
    std::string folder = dir.file("prints/new");  // created when missing
    auto printer = bind_printer("png:" + folder);
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    test::write_file(folder + "/printout-7.prn", "earlier");
    const std::string first = "\rAB\r\n\x0C";
    printer->init();
    for (char c : first) EXPECT_TRUE(ready(printer->print(uint8_t(c))));
    // An unfinished printout is kept when the next one starts.
    printer->init();
    printer->print('C');
    printer->init();
    printer->print('D');
    printer->shutdown();  // the end of the run keeps the last one too
    EXPECT_EQ(test::read_file(folder + "/printout-7.prn"), "earlier");
    EXPECT_EQ(test::read_file(folder + "/printout-8.prn"), first);
    EXPECT_EQ(test::read_file(folder + "/printout-9.prn"), "C");
    EXPECT_EQ(test::read_file(folder + "/printout-10.prn"), "D");
    for (int n : {8, 9, 10}) {
        pc::escp::page sheet;
        EXPECT_TRUE(pc::escp::read_page_png(folder + "/printout-" + std::to_string(n) + ".png", sheet)) << n;
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/printout-7.png"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/printout-11.prn"));
}

TEST(PngPrinter, OnlyAFormFeedEndsAPrintoutNotADataByteOf12) {
    test::temp_dir dir;
    auto printer = bind_printer("png:" + dir.path);
    // 12 as bit-image columns (ESC "L", ESC "*"), as feed and spacing parameters, and
    // inside a tab list; then the one real form feed.
    // clang-format off
    const std::string stream = std::string("\x1bL\x02\x00\x0c\x0c", 6) + "\x1bJ\x0c" + "\x1b" "3\x0c" +
                               std::string("\x1b*\x00\x01\x00\x0c", 6) + std::string("\x1b" "D\x0c\x00", 4) +
                               std::string("\x1b" "C\x00\x0c", 4) + "A\x0c";
    // clang-format on
    printer->init();
    for (char c : stream) printer->print(uint8_t(c));
    printer->print('B');
    printer->shutdown();
    EXPECT_EQ(test::read_file(dir.file("printout-1.prn")), stream);
    EXPECT_EQ(test::read_file(dir.file("printout-2.prn")), "B");
}

TEST(PngPrinter, AFolderThatIsGoneReadsAsAnIoError) {
    test::c_messages english;
    test::temp_dir dir;
    std::string folder = dir.file("prints");
    auto printer = bind_printer("png:" + folder);
    std::filesystem::remove(folder);
    test::write_file(folder, "a file where the folder was");
    printer->init();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(printer->print('x') & PRINTER_IO_ERROR);
    EXPECT_TRUE(printer->status() & PRINTER_IO_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarlen: " + folder + "/printout-1.prn: Not a directory\n");
}

}  // namespace
