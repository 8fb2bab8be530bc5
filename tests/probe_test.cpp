#include "probe.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

namespace {

TEST(Probe, CandidatesAreTheGivenBindingsElseTheDevicesAndForRootDirectIo) {
    test::temp_dir dev;
    pc::options given;
    given.lpt1 = "sim";
    given.lpt2 = "none";
    auto explicit_ports = probe_candidates(given, dev.path, true);
    ASSERT_EQ(explicit_ports.size(), 2u);
    EXPECT_EQ(explicit_ports[0].binding, "sim");
    EXPECT_EQ(explicit_ports[1].lpt, 2);

    pc::options none;
    EXPECT_TRUE(probe_candidates(none, dev.path, false).empty());
    test::write_file(dev.file("parport1"), "");
    test::write_file(dev.file("parport0"), "");
    test::write_file(dev.file("lp0"), "");
    auto found = probe_candidates(none, dev.path, false);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].binding, "ppdev:" + dev.file("parport0"));
    EXPECT_EQ(found[1].binding, "ppdev:" + dev.file("parport1"));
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
    EXPECT_NE(r.out.find("fastest pace: about"), std::string::npos);
    EXPECT_NE(r.out.find("ready (not busy)"), std::string::npos);
}

TEST(Probe, APortThatCannotBeClaimedIsReportedAndTheProbeStillEnds0) {
    test::temp_dir dir;
    test::run_result r = test::run_quarlen(
        dir.path, {"--probe", "--lpt1", "ppdev:" + dir.file("parport9"), "--printer", "file:/dev/null,error"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("cannot be claimed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("I/O error"), std::string::npos) << r.out;
}

}  // namespace
