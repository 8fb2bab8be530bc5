#include "display/surface.h"
#include "shell/app_state.h"
#include "shell/keyboard.h"
#include "shell/lifecycle.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Keys offered at fixed times of the virtual clock; each read keeps the screen, so a test
// can see what stood in the command bar while the program waited.
struct MainLoop : ::testing::Test {
    std::vector<test::port_access> log;
    test::queued_keys* keys = nullptr;
    void SetUp() override {
        test::start_headless();
        app_state.port_base = LPT1_BASE;
        app_state.chart_x = 267;
        app_state.display_mode = DISPLAY_READOUT;
        app_state.chart_kind = CHART_POINTS;
        app_state.multiplier = 1.0;
        pc::set_port(1, std::make_unique<test::recording_port>(&log));
        keys = test::set_key_codes({}, true);
    }
    void offer(uint64_t at_ms, std::vector<uint8_t> codes) { keys->offer_at(at_ms * 1000, codes); }
    size_t reads() const {
        size_t n = 0;
        for (const auto& a : log) n += !a.write;
        return n;
    }
};

TEST_F(MainLoop, EachPaceWaitsItsDelaysThenTakesOneReading) {
    struct {
        int16_t speed;
        uint64_t waits;
    } cases[] = {{0, 9000}, {1, 900}, {2, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(c.speed);
        app_state.speed = c.speed;
        log.clear();
        uint64_t start = pc::now_us();
        ASSERT_TRUE(main_loop_pass());
        EXPECT_EQ(reads(), 7u);  // one reading: seven status reads
        // 1 ms per wait, 1 us per port access and per key test (one before each wait and
        // one at the top of the pass).
        EXPECT_EQ(pc::now_us() - start, c.waits * 1000 + log.size() + c.waits + 1);
    }
}

TEST_F(MainLoop, KeyDuringTheRecorderWaitEndsItAndThatPassStillReads) {
    app_state.speed = SPEED_RECORDER;
    offer(3000, {0, 64});  // F6 at 3 s
    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(reads(), 7u);
    EXPECT_LT(pc::now_us(), 3002000u);
    EXPECT_EQ(keys->next, 0u);  // the key stays queued for the next pass
    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(keys->next, 2u);
    EXPECT_EQ(app_state.key_scan, 64);
}

TEST_F(MainLoop, F10EndsTheLoopWithoutAReading) {
    app_state.speed = SPEED_FAST;
    offer(0, {0, 68});
    EXPECT_FALSE(main_loop_pass());
    EXPECT_TRUE(log.empty());
}

TEST_F(MainLoop, KeysWithoutACommandDoNothing) {
    app_state.speed = SPEED_FAST;
    app_state.value = app_state.prev_value = 254;  // an absent card reads 254: no redraw
    pc::set_port(1, nullptr);
    const std::vector<std::vector<uint8_t>> ignored = {{0, 64}, {0, 65}, {0, 67}, {0, 72}, {0, 80}, {0, 75},
                                                       {0, 77}, {'a'},   {27},    {13},    {'t'}};
    std::vector<uint8_t> before(pc_framebuffer(), pc_framebuffer() + PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT);
    app_state_record state_before = app_state;
    for (const auto& k : ignored) offer(0, k);
    for (size_t i = 0; i < ignored.size(); ++i) ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(keys->next, keys->codes.size());
    EXPECT_EQ(0, std::memcmp(before.data(), pc_framebuffer(), before.size()));
    EXPECT_EQ(app_state.recording, state_before.recording);
    EXPECT_EQ(app_state.playing, state_before.playing);
    EXPECT_EQ(app_state.display_mode, state_before.display_mode);
    EXPECT_EQ(app_state.speed, state_before.speed);
}

// Does the command-bar box of a kept screen hold the colour?
bool has_colour(const std::vector<uint8_t>& screen, int colour) {
    for (int y = 400; y <= 440; ++y)
        for (int x = 20; x <= 620; ++x)
            if (screen[size_t(y) * PC_SCREEN_WIDTH + x] == colour) return true;
    return false;
}

TEST_F(MainLoop, F8OutsideTheChartShowsTheRefusalUntilOneCodeIsRead) {
    app_state.speed = SPEED_FAST;
    offer(0, {0, 66, 0, 59});  // F8, then F1 as the answer
    ASSERT_TRUE(main_loop_pass());
    ASSERT_EQ(keys->screens.size(), 3u);
    // While the message waits, its red "press any key" line is in the bar.
    EXPECT_TRUE(has_colour(keys->screens[2], RED));
    EXPECT_EQ(keys->next, 3u);  // only F1's first code was taken
    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(app_state.key_char, 59);  // its second code read as an ordinary character
    EXPECT_EQ(app_state.key_scan, 0);
    const uint8_t* fb = pc_framebuffer();
    EXPECT_FALSE(
        has_colour(std::vector<uint8_t>(fb, fb + PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT), RED));  // the main bar is back
    EXPECT_EQ(test::pixel(20, 400), WHITE);
    EXPECT_EQ(test::pixel(21, 420), LIGHTGRAY);
}

TEST(ReadKey, OrdinaryAndExtendedKeys) {
    test::start_headless();
    test::set_key_codes({'a', 0, 59, 0, 68, 27});
    struct {
        int16_t ch, scan;
    } expected[] = {{'a', 0}, {0, 59}, {0, 68}, {27, 0}};
    for (auto e : expected) {
        read_key();
        EXPECT_EQ(app_state.key_char, e.ch);
        EXPECT_EQ(app_state.key_scan, e.scan);
    }
}

TEST(MainBar, ParksThePenForTheLineChart) {
    test::start_headless();
    app_state.chart_x = 300;
    app_state.value = 100;
    show_main_bar();
    EXPECT_EQ(pen_x(), 299);
    EXPECT_EQ(pen_y(), 249);
}

TEST(MainBar, EveryMeaningStandsUnderTheFirstCharacterOfItsKey) {
    const char* const bars[][2] = {
        {MAIN_BAR_KEYS, MAIN_BAR_NAMES},       {CONFIG_BAR_KEYS, CONFIG_BAR_NAMES}, {PORT_BAR_KEYS, PORT_BAR_NAMES},
        {DISPLAY_BAR_KEYS, DISPLAY_BAR_NAMES}, {SPEED_BAR_KEYS, SPEED_BAR_NAMES},   {PRINT_BAR_KEYS, PRINT_BAR_NAMES},
    };
    const std::vector<int> columns[] = {{0, 14, 22, 31, 43, 53, 66}, {0, 6, 20, 29, 40, 66}, {0, 7, 64},
                                        {0, 7, 25, 43, 63},          {0, 13, 21, 65},        {0, 23, 64}};
    auto word_starts_at = [](const std::string& line, int c) {
        return c < int(line.size()) && line[size_t(c)] != ' ' && (c == 0 || line[size_t(c) - 1] == ' ');
    };
    for (size_t b = 0; b < 6; ++b) {
        std::string keys = bars[b][0], names = bars[b][1];
        std::vector<int> key_starts;
        for (int i = 0; i < int(keys.size()); ++i)
            if (word_starts_at(keys, i)) key_starts.push_back(i);
        EXPECT_EQ(key_starts, columns[b]) << keys;
        for (int c : columns[b]) EXPECT_TRUE(word_starts_at(names, c)) << names << " at " << c;
    }
    EXPECT_EQ(std::strlen(MAIN_BAR_KEYS), 69u);
    EXPECT_EQ(std::strlen(MAIN_BAR_NAMES), 73u);
    EXPECT_EQ(std::strlen(CONFIG_BAR_NAMES), 72u);
    EXPECT_EQ(std::strlen(PORT_BAR_KEYS), 67u);
    EXPECT_EQ(std::strlen(PORT_BAR_NAMES), 70u);
    EXPECT_EQ(std::strlen(DISPLAY_BAR_KEYS), 66u);
    EXPECT_EQ(std::strlen(DISPLAY_BAR_NAMES), 69u);
    EXPECT_EQ(std::strlen(SPEED_BAR_KEYS), 68u);
    EXPECT_EQ(std::strlen(SPEED_BAR_NAMES), 71u);
}

}  // namespace
