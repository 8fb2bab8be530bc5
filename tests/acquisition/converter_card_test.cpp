// The simulated converter card read through the program's own wire protocol, and the
// port bindings of --lpt1/--lpt2.
#include "acquisition/converter_link.h"
#include "pc/sim/converter_card.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A headless PC with the card bound behind LPT1 (LPT2 absent).
void start_with_card(const std::string& binding_text, bool graphics = false) {
    test::start_headless("", graphics);
    std::string error;
    auto port = pc::make_port(1, binding_text, error);
    // ASSERT_TRUE needs a void function, and a failure leaves only this helper, not the test that
    // called it.
    ASSERT_TRUE(port) << error;
    pc::set_port(1, std::move(port));
    // acquire_sample picks its port by port_base, so this must match the port number 1 bound
    // above.
    app_state.port_base = LPT1_BASE;
}

// Makes one whole conversion and fetches its result from app_state, where acquire_sample leaves
// it. Each call therefore moves a ramp or file signal on by one step.
int read_once() {
    acquire_sample();
    return app_state.value;
}

}  // namespace

TEST(ConverterCard, EveryConstantComesBackWithoutItsLowestBit) {
    for (int n = 0; n <= 255; ++n) {
        start_with_card("sim:const:" + std::to_string(n));
        // A reading clocks in seven bits, 7 down to 1, so bit 0 is always 0: 255 comes back as 254
        // and 1 as 0.
        EXPECT_EQ(read_once(), n & ~1) << "const:" << n;
        // The second reading shows that the first transfer left the card ready for a new one.
        EXPECT_EQ(read_once(), n & ~1) << "const:" << n << ", second reading";
    }
}

TEST(ConverterCard, RampGivesEveryEvenValueInTurnAndWraps) {
    start_with_card("sim:ramp");
    // The 128 even values run from 0 to 254 (i = 127). The three extra readings must give 0, 2 and
    // 4 again, which proves the wrap.
    for (int i = 0; i < 128 + 3; ++i) ASSERT_EQ(read_once(), (2 * i) % 256) << "reading " << i;
}

TEST(ConverterCard, PresenceTestFindsTheCard) {
    start_with_card("sim:ramp", true);
    detect_converter();
    // This pixel lies inside the warning box, which would make it yellow (14).
    EXPECT_EQ(test::pixel(412, 45), 0);  // no warning box
    // The presence test's select fall latched a conversion; the readings still count
    // up from 0, two at a time.
    EXPECT_EQ(read_once(), 0);
    EXPECT_EQ(read_once(), 2);
}

TEST(ConverterCard, LoopBackFollowsTheDataLinesAndIdleLinesReadQuiet) {
    pc::converter_card card{pc::sim_signal{}};
    // All eight lines go high together, select (bit 0) included. Status bit 5 follows the lines,
    // while bit 6 stays low because select is active low.
    card.out(0, 0xFF);
    EXPECT_EQ(card.in(1) & 0x20, 0x20);
    EXPECT_EQ(card.in(1) & 0x40, 0);  // deselected: no data on the line
    card.out(0, 0x00);
    EXPECT_EQ(card.in(1) & 0x20, 0);
    EXPECT_EQ(card.in(0), 0x00);  // the data register reads back
}

TEST(ConverterCard, ShiftsMsbFirstAfterTheSecondFallingEdge) {
    pc::sim_signal s;
    s.what = pc::sim_signal::CONSTANT;
    s.constant = 0xA5;  // 1010 0101
    pc::converter_card card{s};
    // Select has to be high first, or the next write would have no falling edge to latch the
    // conversion on.
    card.out(0, 0x01);
    card.out(0, 0x00);  // select falls: conversion latched
    std::string bits;
    // Bit 1 is the clock. The first of the nine pulses is the start edge and the other eight shift
    // out 0xA5; the program's own reading stops after seven of those eight.
    for (int edge = 1; edge <= 9; ++edge) {
        card.out(0, 0x02);
        card.out(0, 0x00);
        bits += (card.in(1) & 0x40) ? '1' : '0';
    }
    EXPECT_EQ(bits, "010100101");  // nothing after the start edge, then bits 7..0
    // Only the fall of select converts; the nine clock pulses add no conversion.
    EXPECT_EQ(card.conversions, 1);
}

TEST(ConverterCard, FileSignalCyclesThroughTheBytes) {
    test::temp_dir dir;
    // The bytes are 10, 11 and 200. The 10 is also the newline character, so the file must be read
    // as raw bytes and not as text.
    test::write_file(dir.file("rec.dat"), std::string("\x0A\x0B\xC8", 3));
    start_with_card("sim:file:" + dir.file("rec.dat"));
    EXPECT_EQ(read_once(), 10);
    EXPECT_EQ(read_once(), 10);  // 11 without its lowest bit
    EXPECT_EQ(read_once(), 200);
    // The fourth reading starts again at the first byte.
    EXPECT_EQ(read_once(), 10);
}

TEST(ConverterCard, SineFollowsThePcClock) {
    pc::sim_signal s;
    std::string error;
    ASSERT_TRUE(pc::parse_sim_signal("sine:1000", s, error)) << error;
    // convert takes microseconds and the period is 1000 ms, so 250000 is a quarter period (the
    // peak), 750000 three quarters (the trough) and 1250000 the peak of the next period.
    EXPECT_EQ(s.convert(0), 128);
    EXPECT_EQ(s.convert(250000), 255);
    EXPECT_EQ(s.convert(750000), 0);
    EXPECT_EQ(s.convert(1250000), 255);
}

TEST(ConverterCard, WaveDriftsOverMostOfTheRangeAndRepeatsRunToRun) {
    // Starts the PC and the card afresh on each call, so two runs agree only if the noise in the
    // wave is repeatable.
    auto run = [] {
        start_with_card("sim");  // the default signal is the wave
        std::vector<int> v;
        for (int i = 0; i < 600; ++i) {
            v.push_back(read_once());
            pc_delay(100);  // virtual time: 60 s in all
        }
        return v;
    };
    const std::vector<int> a = run();
    EXPECT_EQ(a, run());
    // The limits start at the wrong ends so that the first reading replaces both.
    int lo = 255, hi = 0, biggest_step = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        lo = std::min(lo, a[i]);
        hi = std::max(hi, a[i]);
        if (i) biggest_step = std::max(biggest_step, std::abs(a[i] - a[i - 1]));
    }
    // The two range checks fail a signal that is nearly flat, and the step check fails one that
    // leaps about.
    EXPECT_LT(lo, 50);
    EXPECT_GT(hi, 200);
    EXPECT_LE(biggest_step, 30);  // noisy, but drifting rather than jumping
}

TEST(PortBinding, BadBindingsFailWithOneReasonNamingTheOption) {
    struct row {
        int lpt;
        std::string binding_text;
        std::string says;  // part of the error line
    };
    // 256 and -1 lie just outside the accepted range. /dev/null can be opened but is no parallel
    // port, so it gets past the open that fails for /nonexistent/parport7 and is refused at the
    // next step.
    const row rows[] = {
        {1, "bogus", "--lpt1: unknown binding 'bogus'"},
        {2, "simx", "--lpt2: unknown binding 'simx'"},
        {1, "sim:noise", "unknown signal 'noise'"},
        {1, "sim:const:256", "0..255"},
        {1, "sim:const:-1", "0..255"},
        {1, "sim:const:", "0..255"},
        {1, "sim:sine:0", "1 ms or more"},
        {1, "sim:file:/nonexistent/rec", "/nonexistent/rec: No such file"},
        {1, "ppdev:", "unknown binding"},
        {1, "ppdev:/nonexistent/parport7", "ppdev /nonexistent/parport7: cannot open: No such file"},
        {2, "ppdev:/dev/null", "ppdev /dev/null: cannot ask for exclusive use"},
    };
    for (const row& r : rows) {
        std::string error;
        auto port = pc::make_port(r.lpt, r.binding_text, error);
        EXPECT_FALSE(port) << r.binding_text;
        // Only a part of the message is looked for, so the rest of its wording may change freely.
        EXPECT_NE(error.find(r.says), std::string::npos) << r.binding_text << " gave: " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << r.binding_text;
    }
    test::temp_dir dir;
    // An empty file can be opened but holds no byte to cycle through, so it is refused when the
    // port is made.
    test::write_file(dir.file("empty"), "");
    std::string error;
    EXPECT_FALSE(pc::make_port(1, "sim:file:" + dir.file("empty"), error));
    EXPECT_NE(error.find("is empty"), std::string::npos) << error;
}

TEST(PortBinding, WithoutParportsBothPortsAreAbsentNeverASimulatedCard) {
    // The default binding depends on the machine, so the expectation "none" holds only where
    // neither device exists.
    struct stat st;
    if (::stat("/dev/parport0", &st) == 0 || ::stat("/dev/parport1", &st) == 0)
        GTEST_SKIP() << "this machine has a parallel port";
    EXPECT_EQ(pc::default_port_binding(1), "none");
    EXPECT_EQ(pc::default_port_binding(2), "none");
    std::string error;
    for (int lpt : {1, 2}) {
        auto port = pc::make_port(lpt, "", error);
        ASSERT_TRUE(port) << error;
        // With the data lines at 0 a card would pull status bit 5 low; 0xFF shows that nothing
        // does.
        port->out(0, 0x00);
        EXPECT_EQ(port->in(1), 0xFF) << "LPT" << lpt;  // absent: no loop-back answers
    }
}

TEST(ConverterCard, OnTheRealClockEachAccessTakesABusCycle) {
    start_with_card("sim:ramp");
    pc::set_clock(pc::make_real_clock());
    // 18 writes and 7 reads make 25 accesses; 400 readings are 10000 accesses, at 1 microsecond or
    // more each.
    constexpr int READINGS = 400;  // 25 accesses each: at least 10 ms of real time
    const uint64_t before = pc::now_us();
    for (int i = 0; i < READINGS; ++i) acquire_sample();
    // Only a lower limit is tested, since a busy machine can stretch real time but not shorten it.
    EXPECT_GE(pc::now_us() - before, uint64_t(READINGS * 25));
    // The last reading has index 399: 798 modulo 256 is 30.
    EXPECT_EQ(app_state.value, (2 * (READINGS - 1)) & 0xFE);
}
