// The real clock: waits last at least what they ask for, also after the program stood
// still for a while (a blocking read), when the deadlines must start again from now.
#include "pc/platform.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace {
double seconds_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}
}  // namespace

TEST(WindowClock, WaitsLastAtLeastTheirMillisecondsAndTheClockFollows) {
    auto clock = pc::make_real_clock();
    uint64_t before_us = clock->now_us();
    double before = seconds_now();
    clock->wait_ms(20);
    EXPECT_GE(seconds_now() - before, 0.0199);
    EXPECT_GE(clock->now_us() - before_us, 19900u);
}

TEST(WindowClock, AfterStandingStillTheWaitsDoNotRushToCatchUp) {
    auto clock = pc::make_real_clock();
    clock->wait_ms(1);
    timespec stall{0, 100 * 1000000L};
    nanosleep(&stall, nullptr);  // the program blocked in a key read for 100 ms
    double before = seconds_now();
    clock->wait_ms(10);
    EXPECT_GE(seconds_now() - before, 0.0099);
}

// Raised by another thread, a sleep ends at once; raised before it starts (and not
// cleared), it does not sleep at all. Cut short, the deadlines go on from then.
TEST(WindowClock, ARaisedSignalEndsTheSleep) {
    auto clock = pc::make_real_clock();
    pc::wake_signal wake;
    std::thread raiser([&] {
        timespec t{0, 30 * 1000000L};
        nanosleep(&t, nullptr);
        wake.raise();
    });
    double begin = seconds_now();
    EXPECT_TRUE(clock->sleep(20000, wake));
    double slept = seconds_now() - begin;
    raiser.join();
    EXPECT_GE(slept, 0.029);
    EXPECT_LT(slept, 10.0);

    begin = seconds_now();
    EXPECT_TRUE(clock->sleep(20000, wake));  // still raised
    EXPECT_LT(seconds_now() - begin, 1.0);

    wake.clear();
    begin = seconds_now();
    EXPECT_FALSE(clock->sleep(20, wake));  // from the moment it woke, not 20 s on
    EXPECT_GE(seconds_now() - begin, 0.0199);
    EXPECT_LT(seconds_now() - begin, 10.0);
}
