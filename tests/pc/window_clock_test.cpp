// The real clock: waits last at least what they ask for, also after the program stood
// still for a while (a blocking read), when the deadlines must start again from now.
#include "pc/platform.h"

#include <gtest/gtest.h>

#include <ctime>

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
