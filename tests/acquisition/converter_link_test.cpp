// The converter's wire protocol on a recording port, and the presence test.
#include "acquisition/converter_link.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

namespace {

using test::port_access;
using test::recording_port;

constexpr port_access W(uint8_t v) { return {true, 0, v}; }
constexpr port_access R() { return {false, 1, 0}; }

// Puts a recording port behind lpt (1 or 2) and returns it; its log is in log.
recording_port* record_port(int lpt, std::vector<port_access>& log) {
    auto port = std::make_unique<recording_port>(&log);
    recording_port* p = port.get();
    pc::set_port(lpt, std::move(port));
    return p;
}

// Writes and reads compared by direction, register and (for writes) value.
void expect_wire(const std::vector<port_access>& log, const std::vector<port_access>& want) {
    ASSERT_EQ(log.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(log[i].write, want[i].write) << "access " << i;
        EXPECT_EQ(log[i].reg, want[i].reg) << "access " << i;
        if (want[i].write) {
            EXPECT_EQ(log[i].value, want[i].value) << "access " << i;
        }
    }
}

// clang-format off
const std::vector<port_access> ONE_READING = {
    W(0x00), W(0x02), W(0x00),                 // select low, the start pulse
    W(0x02), W(0x00), R(), W(0x02), W(0x00), R(), W(0x02), W(0x00), R(), W(0x02), W(0x00), R(),
    W(0x02), W(0x00), R(), W(0x02), W(0x00), R(), W(0x02), W(0x00), R(),
    W(0x01),                                   // select high again
};
// clang-format on

}  // namespace

TEST(ConverterLink, OneReadingIsEighteenWritesAndSevenReadsInOrder) {
    test::start_headless("", false);
    std::vector<port_access> log;
    record_port(1, log);
    app_state.port_base = LPT1_BASE;
    acquire_sample();
    expect_wire(log, ONE_READING);
    EXPECT_EQ(app_state.port_latch, 0x01);
}

TEST(ConverterLink, ValueIsAssembledFromStatusBitSixMsbFirst) {
    struct row {
        std::vector<uint8_t> statuses;  // one per read, in order
        int value;
        int data_bit;  // the last bit read, masked
    };
    // clang-format off
    const row rows[] = {
        {{0xFF}, 254, 0x40},                                  // all ones
        {{0x00}, 0, 0},                                       // all zeros
        {{0x40, 0x00}, 128, 0},                               // only the first read
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40}, 2, 0x40}, // only the last read
        {{0xBF}, 0, 0},                                       // every other status bit high
        {{0x40}, 254, 0x40},                                  // bit 6 alone
        {{0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x40}, 128 + 32 + 8 + 2, 0x40},
    };
    // clang-format on
    for (const row& r : rows) {
        test::start_headless("", false);
        std::vector<port_access> log;
        record_port(1, log)->statuses = r.statuses;
        app_state.port_base = LPT1_BASE;
        acquire_sample();
        EXPECT_EQ(app_state.value, r.value) << "first status " << int(r.statuses[0]);
        EXPECT_EQ(app_state.data_bit, r.data_bit) << "first status " << int(r.statuses[0]);
    }
}

TEST(ConverterLink, PrevValueTakesTheOldValueEvenWhenUnchanged) {
    test::start_headless("", false);
    std::vector<port_access> log;
    recording_port* port = record_port(1, log);
    app_state.port_base = LPT1_BASE;
    app_state.value = 77;
    port->statuses = {0xFF};
    acquire_sample();
    EXPECT_EQ(app_state.prev_value, 77);
    EXPECT_EQ(app_state.value, 254);
    acquire_sample();
    EXPECT_EQ(app_state.prev_value, 254);
    EXPECT_EQ(app_state.value, 254);
}

TEST(ConverterLink, Lpt2ReadingTouchesOnly0x278And0x279) {
    test::start_headless("", false);
    std::vector<port_access> log1, log2;
    record_port(1, log1);
    record_port(2, log2)->statuses = {0x40, 0x00};
    app_state.port_base = LPT2_BASE;
    acquire_sample();
    EXPECT_TRUE(log1.empty());
    expect_wire(log2, ONE_READING);
    EXPECT_EQ(app_state.value, 128);
}

// The presence test probes 0x278 first, then 0x378, whatever port_base says.
TEST(ConverterLink, PresenceTestProbesBothPortsThroughTheLoopBack) {
    struct row {
        const char* what;
        std::vector<uint8_t> lpt2, lpt1;  // status answers, in turn
        std::vector<uint8_t> lpt2_writes, lpt1_writes;
        bool found;
    };
    const row rows[] = {
        {"no card", {0xFF}, {0xFF}, {0xFF, 0x00}, {0xFF, 0x00}, false},
        {"card on LPT2", {0x20, 0x00}, {0xFF}, {0xFF, 0x00}, {0xFF, 0x00}, true},
        {"card on LPT1", {0xFF}, {0x20, 0x00}, {0xFF, 0x00}, {0xFF, 0x00}, true},
        {"cards on both", {0x20, 0x00}, {0x20, 0x00}, {0xFF, 0x00}, {0xFF, 0x00}, true},
        // bit 5 low with 0xFF on the lines: the port does not count and stays at 0xFF
        {"loop-back stuck low", {0xDF}, {0x00}, {0xFF}, {0xFF}, false},
        // bit 5 inverted: low with 0xFF, so not a converter
        {"loop-back inverted", {0x00, 0x20}, {0x00, 0x20}, {0xFF}, {0xFF}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        test::start_headless();
        std::vector<port_access> log1, log2;
        record_port(1, log1)->statuses = r.lpt1;
        record_port(2, log2)->statuses = r.lpt2;
        app_state.port_base = LPT1_BASE;
        app_state.port_latch = 0x5A;
        detect_converter();
        EXPECT_EQ(app_state.port_latch, 0x5A);  // the test writes the ports directly
        std::vector<uint8_t> w1, w2;
        for (auto& a : log1)
            if (a.write) w1.push_back(a.value);
        for (auto& a : log2)
            if (a.write) w2.push_back(a.value);
        EXPECT_EQ(w2, r.lpt2_writes);
        EXPECT_EQ(w1, r.lpt1_writes);
        // The yellow box with the red frame appears exactly when nothing answered.
        EXPECT_EQ(test::pixel(412, 45), r.found ? 0 : 14);
        EXPECT_EQ(test::pixel(409, 50), r.found ? 0 : 12);
        EXPECT_EQ(test::pixel(561, 50), r.found ? 0 : 12);
    }
}

TEST(ConverterLink, PresenceTestProbesLpt2BeforeLpt1) {
    test::start_headless("", false);
    std::vector<port_access> log;  // one log shared by both ports keeps the order
    record_port(1, log)->statuses = {0xFF};
    auto second = std::make_unique<recording_port>(&log);
    second->statuses = {0x00};
    second->data = 0x99;
    recording_port* lpt2 = second.get();
    pc::set_port(2, std::move(second));
    detect_converter();
    // LPT2 answers 0 with 0xFF: one write and one read; then LPT1: two of each.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(lpt2->data, 0xFF);
    expect_wire(log, {W(0xFF), R(), W(0xFF), R(), W(0x00), R()});
}

TEST(ConverterLink, WarningBoxTextIsRedOnYellow) {
    test::start_headless();  // both ports absent: reads 0xFF
    detect_converter();
    int red = 0, other = 0;
    for (int y = 44; y <= 57; ++y)
        for (int x = 411; x <= 559; ++x) {
            int c = test::pixel(x, y);
            if (c == 12) ++red;
            else if (c != 14) ++other;
        }
    EXPECT_GT(red, 40);  // "brak przetwornika" in light red
    EXPECT_EQ(other, 0);
}
