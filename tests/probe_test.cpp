#include "probe.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

TEST(Probe, CandidatesAreTheGivenBindingsElseTheDevicesAndForRootDirectIo) {
    test::temp_dir dev;
    pc::options given;
    given.lpt1 = "sim";
    given.lpt2 = "none";
    // Root is passed as true here and still two candidates come back: ports that are given replace
    // the whole search, direct I/O included.
    auto explicit_ports = probe_candidates(given, dev.path, true);
    ASSERT_EQ(explicit_ports.size(), 2u);
    EXPECT_EQ(explicit_ports[0].binding, "sim");
    EXPECT_EQ(explicit_ports[1].lpt, 2);

    pc::options none;
    // This call has to come before the files below are made: an empty device folder without root
    // gives an empty list.
    EXPECT_TRUE(probe_candidates(none, dev.path, false).empty());
    // The higher number is created first, so the order expected below cannot be the order of
    // creation. The lp0 file is a decoy: it matches no candidate.
    test::write_file(dev.file("parport1"), "");
    test::write_file(dev.file("parport0"), "");
    test::write_file(dev.file("lp0"), "");
    auto found = probe_candidates(none, dev.path, false);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].binding, "ppdev:" + dev.file("parport0"));
    EXPECT_EQ(found[1].binding, "ppdev:" + dev.file("parport1"));
    // The same folder with root adds two direct I/O candidates after the two ppdev ones, 2 + 2 =
    // 4, the last of them for LPT2.
    auto as_root = probe_candidates(none, dev.path, true);
    ASSERT_EQ(as_root.size(), 4u);
    EXPECT_EQ(as_root[2].binding, "io");
    EXPECT_EQ(as_root[3].lpt, 2);
}

TEST(Probe, ReportsTheSimulatedCardTheAbsentPortAndThePrinter) {
    test::temp_dir dir;
    test::run_result r = test::run_quarlen(
        dir.path, {"--probe", "--lpt1", "sim", "--lpt2", "none", "--printer", "file:" + dir.file("p.prn")});
    EXPECT_EQ(r.status, 0) << r.err;
    size_t sim = r.out.find("Port sim"), none = r.out.find("Port none");
    ASSERT_NE(sim, std::string::npos) << r.out;
    ASSERT_NE(none, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("loop-back: answers", sim), std::string::npos);
    EXPECT_LT(r.out.find("loop-back: answers", sim), none);
    EXPECT_NE(r.out.find("no converter answers", none), std::string::npos);
    // The card has a speed; the missing port is not claimed and has none.
    EXPECT_LT(r.out.find("fastest pace: about", sim), none);
    EXPECT_NE(r.out.find("no port: reads as a missing port does", none), std::string::npos);
    EXPECT_EQ(r.out.find("claimed", none), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("fastest pace", none), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ready (not busy)"), std::string::npos);
}

TEST(Probe, APortThatCannotBeClaimedIsReportedAndTheProbeStillEnds0) {
    test::temp_dir dir;
    // Both ends fail in one run: the fresh folder holds no parport9, and the printer binding
    // carries the error option. The status stays 0 because a failed claim is a finding of the
    // probe, not a failure of it.
    test::run_result r = test::run_quarlen(
        dir.path, {"--probe", "--lpt1", "ppdev:" + dir.file("parport9"), "--printer", "file:/dev/null,error"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("cannot be claimed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("I/O error"), std::string::npos) << r.out;
}

// What the probe says of the path of a device: printer, in the words of its second line;
// a status line follows only where a device takes bytes.
TEST(Probe, TellsAPrinterDeviceFromWhatIsNoneOrCannotBeOpened) {
    test::temp_dir dir;
    chmod(dir.path.c_str(), 0755);  // the permission case runs as nobody when the test is root
    test::write_file(dir.file("plain"), "x");
    // Opening a pipe for writing normally waits for a reader, so this row also shows that the
    // probe returns although none ever comes.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // Mode 0 denies everyone but root, who passes permission checks; hence the as_nobody column of
    // its row.
    ASSERT_EQ(mkfifo(dir.file("locked").c_str(), 0), 0);
    // An lp device node with no printer behind it: the driver is not loaded, or there is
    // no port (mknod needs root).
    const bool lp_node = mknod(dir.file("lp0").c_str(), S_IFCHR | 0600, makedev(6, 0)) == 0;
    struct row {
        std::string path;
        std::string says;
        bool status;  // a status line follows
        bool as_nobody;  // run without root's rights
    };
    const std::vector<row> rows = {
        {dir.file("usb/lp0"), "no such device: is the printer connected and switched on?", false, false},
        {dir.file("plain"), "not a printer: a regular file (file:PATH appends the printouts to a file)", false, false},
        {dir.path, "not a printer: a folder", false, false},
        {dir.file("pipe"), "a pipe that nobody reads yet", false, false},
        {dir.file("locked"), "permission denied: these devices belong to the lp group: adduser ", false, true},
        {"/dev/null", "a character device without printer status lines: it takes the bytes and always reads ready",
         true, false},
        {dir.file("lp0"), "no such device: no printer answers at this device node", false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        // Without root the node was not made, and the path would then give the message for a
        // missing device.
        if (r.path == dir.file("lp0") && !lp_node) continue;
        // clang-format off
        std::vector<std::string> args = {"--probe", "--lpt1", "none", "--lpt2", "none", "--printer", "device:" + r.path};
        // clang-format on
        test::run_result run;
        if (r.as_nobody && geteuid() == 0) {
            // These go in front of the probe's own arguments with the binary last, so setpriv
            // takes its options first and passes the rest on to the program.
            args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", QUARLEN_BINARY});
            run = test::run_binary("/usr/bin/setpriv", dir.path, args);
            if (run.status == 127) continue;  // nobody may not run the binary here
        } else {
            run = test::run_quarlen(dir.path, args);
        }
        EXPECT_EQ(run.status, 0) << run.err;
        // The heading runs on through the line break and the indent, so its end is exactly where
        // the second line's words begin.
        const std::string heading = "Printer device:" + r.path + ":\n  ";
        size_t at = run.out.find(heading);
        ASSERT_NE(at, std::string::npos) << run.out;
        // Only the beginning of the line is compared. The permission row stops after "adduser ",
        // which leaves open the user name that follows.
        EXPECT_EQ(run.out.compare(at + heading.size(), r.says.size(), r.says), 0) << run.out;
        EXPECT_EQ(run.out.find("\n  status 0x", at) != std::string::npos, r.status) << run.out;
    }
    // 0x90 is bit 7 (0x80, not busy) plus bit 4 (0x10, selected) of the parallel port's status
    // byte, which the words after it spell out.
    EXPECT_NE(test::run_quarlen(dir.path, {"--probe", "--printer", "device:/dev/null"})
                  .out.find("  status 0x90: ready (not busy), selected\n"),
              std::string::npos);
}

// A device printer that cannot be opened at start is one warning and the station runs; a
// path that is no device at all is refused like a bad option.
TEST(PrinterAtStart, AMissingDeviceWarnsOnceAndTheStationRuns) {
    test::temp_dir dir;
    test::write_file(
        dir.file("QUARLEN.CFG"),
        test::config_text().display('2').chart('2').speed('2').units("V  ", "mV ", "A  ", "mA ", "C  ").line_end("\n"));
    // The script ends the station by itself; without it the headless run would have nobody to
    // press the keys.
    test::write_file(dir.file("end.keys"), "F10 \"n\"\n");
    // clang-format off
    const std::vector<std::string> run = {"--video", "headless", "--lpt1", "none", "--lpt2", "none", "--keys",
                                          "end.keys", "--printer"};
    // clang-format on
    auto with = [&](const std::string& printer) {
        // The shared list ends in --printer, so the value has to be the last thing appended.
        std::vector<std::string> args = run;
        args.push_back(printer);
        return test::run_quarlen(dir.path, args);
    };
    test::run_result missing = with("device:" + dir.file("lp9"));
    EXPECT_EQ(missing.status, 0) << missing.err;
    // The whole error text is compared, so a second warning would fail here as well as a changed
    // one.
    EXPECT_EQ(missing.err, "quarlen: " + dir.file("lp9") +
                               ": No such file or directory (no such device: is the printer connected and switched "
                               "on?); each printout tries it again\n");
    test::run_result file = with("device:QUARLEN.CFG");
    EXPECT_EQ(file.status, 2);
    // rfind with position 0 can match only at the start, which makes this a test of the prefix.
    EXPECT_EQ(file.err.rfind("quarlen: --printer device:QUARLEN.CFG: not a printer: a regular file", 0), 0u)
        << file.err;
    EXPECT_EQ(with("device:/dev/null").err, "");
}

}  // namespace
