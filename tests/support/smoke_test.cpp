/*
 * Starts headless first, then expects pixel (0, 0) to read 0.
 */
#include "support/headless_pc.h"

#include <gtest/gtest.h>

TEST(HeadlessPc, BindsAndOpensGraphics) {
    test::start_headless();
    EXPECT_EQ(test::pixel(0, 0), 0);
}
