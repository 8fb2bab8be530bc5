// What pc.cpp keeps itself: the date the program reads and the headless speaker's log.
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// An empty date stands for the option not being given, and then the system date is used. The blank
// script holds no keys, which is enough here because the date tests read none.
bool bind_with_date(const std::string& date, std::string& error) {
    pc::options o;
    o.video = "headless";
    o.keys_text = " ";
    o.date = date;
    return pc::bind(o, error);
}

TEST(PcDate, FixedDateIsWhatTheProgramReads) {
    // 2000 divides by 400 and so has a 29 February, while 1900, among the rejected dates below,
    // divides only by 100 and has none.
    const struct {
        const char* text;
        pc_date date;
    } good[] = {{"2001-05-07", {7, 5, 2001}},
                {"2024-02-29", {29, 2, 2024}},
                {"2000-02-29", {29, 2, 2000}},
                {"1999-12-31", {31, 12, 1999}}};
    std::string error;
    for (const auto& g : good) {
        SCOPED_TRACE(g.text);
        ASSERT_TRUE(bind_with_date(g.text, error)) << error;
        pc_date d = pc_get_date();
        EXPECT_EQ(d.day, g.date.day);
        EXPECT_EQ(d.month, g.date.month);
        EXPECT_EQ(d.year, g.date.year);
    }
    // Besides impossible days, months and years, the form itself is strict: a missing leading
    // zero, a sign, a trailing space or another separator is refused.
    for (const char* bad : {"1900-02-29", "2023-02-29", "2001-04-31", "2001-00-10", "2001-05-00", "0000-01-01",
                            "2001-5-07", "+2001-05-07", "2001-05-07 ", "2001/05/07", "today"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(bind_with_date(bad, error));
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

TEST(PcDate, WithoutTheOptionTheSystemDate) {
    std::string error;
    ASSERT_TRUE(bind_with_date("", error));
    // The clock is read on both sides of the call, so a midnight passing in between cannot fail
    // the test; the program's date has to match one of the two.
    std::time_t t = std::time(nullptr);
    std::tm before{};
    localtime_r(&t, &before);
    pc_date d = pc_get_date();
    t = std::time(nullptr);
    std::tm after{};
    localtime_r(&t, &after);
    const bool matches_before =
        d.day == before.tm_mday && d.month == before.tm_mon + 1 && d.year == before.tm_year + 1900;
    const bool matches_after = d.day == after.tm_mday && d.month == after.tm_mon + 1 && d.year == after.tm_year + 1900;
    EXPECT_TRUE(matches_before || matches_after);
}

TEST(ToneLog, KeepsEachToneOnTheVirtualClock) {
    test::start_headless("", false);
    pc_delay(10);
    pc_sound(100);
    pc_delay(300);
    pc_nosound();
    pc_nosound();  // silence again ends nothing
    pc_delay(5);
    pc_sound(1000);
    pc_delay(2);
    pc_sound(2000);  // a new tone ends the sounding one
    pc_delay(3);
    ASSERT_EQ(pc::tone_count(), 3);
    // An end of 0 marks a tone that is still sounding. Times are in microseconds: the first tone
    // starts after 10 ms and lasts 300, giving 10000 to 310000.
    const struct {
        uint64_t start, end;
        unsigned hz;
    } expected[] = {{10000, 310000, 100}, {315000, 317000, 1000}, {317000, 0, 2000}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pc::tone_at(i).start_us, expected[i].start);
        EXPECT_EQ(pc::tone_at(i).end_us, expected[i].end);
        EXPECT_EQ(pc::tone_at(i).hz, expected[i].hz);
    }
    pc_nosound();
    // The delays add up to 10 + 300 + 5 + 2 + 3 = 320 ms.
    EXPECT_EQ(pc::tone_at(2).end_us, 320000u);
}

TEST(ToneLog, AFullLogKeepsTheLatestTonesInOrder) {
    test::start_headless("", false);
    const int total = 5000;
    for (int i = 0; i < total; ++i) {
        // The pitch doubles as a serial number from 1 to 5000, so it shows which tones were kept.
        pc_sound(unsigned(i + 1));
        pc_delay(1);
        pc_nosound();
    }
    const int kept = pc::tone_count();
    ASSERT_GT(kept, 0);
    // Fewer kept than played proves that the log did overflow, without fixing its capacity here.
    ASSERT_LT(kept, total);
    EXPECT_EQ(pc::tone_at(kept - 1).hz, unsigned(total));
    // If 1000 were kept, the oldest would be tone 4001.
    EXPECT_EQ(pc::tone_at(0).hz, unsigned(total - kept + 1));
    // Starts rise strictly because every tone is followed by 1 ms of delay.
    for (int i = 1; i < kept; ++i) ASSERT_LT(pc::tone_at(i - 1).start_us, pc::tone_at(i).start_us) << i;
    pc::clear_tone_log();
    EXPECT_EQ(pc::tone_count(), 0);
}

}  // namespace
