#include <gtest/gtest.h>

#include "driver/monitor_thread.h"

namespace {

struct PercentCase {
  int32_t remaining, empty, full;
  int32_t expected;
};

class PercentTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentTest, LimitsTheQuotient) {
  const PercentCase& c = GetParam();
  EXPECT_EQ(ComputePercent(c.remaining, c.empty, c.full), c.expected)
      << "remaining " << c.remaining << ", empty " << c.empty << ", full " << c.full;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PercentTest,
    ::testing::Values(
        // The 1400/200 model: full, past full (101 shown as 99), the last
        // percent, the empty point and below it.
        PercentCase{1400, 200, 1400, 100}, PercentCase{1413, 200, 1400, 99},
        PercentCase{1399, 200, 1400, 99}, PercentCase{212, 200, 1400, 1},
        PercentCase{211, 200, 1400, 0}, PercentCase{150, 200, 1400, 0},
        PercentCase{200, 200, 1400, 0}, PercentCase{-5000, 200, 1400, 0},
        PercentCase{100000, 200, 1400, 99},
        // No usable capacity: no division, an empty battery is shown, whatever
        // the remaining charge (a negative denominator would turn a low charge
        // into a high percentage).
        PercentCase{1400, 1400, 1400, 0}, PercentCase{0, 0, 0, 0},
        PercentCase{50, 200, 100, 0}, PercentCase{1000, 1400, 200, 0}));

}  // namespace
