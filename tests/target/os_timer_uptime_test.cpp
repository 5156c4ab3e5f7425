// The OS timer's count after long uptimes: OSCR follows the virtual clock at
// 3.6864 MHz exactly, long past the point where nanoseconds times the rate no
// longer fit 64 bits, on every host word size.
#include <gtest/gtest.h>

#include "platform/handheld.h"

namespace vh::test {
namespace {

struct Uptime {
  Nanos at;
  uint32_t count;  // floor(at * 3686400 / 1e9) mod 2^32, worked out by hand
};

TEST(OsTimerUptime, CountFollowsTheClockExactlyAtAnyUptime) {
  const Uptime cases[] = {
      {millis(1), 3686},                             // 3686.4 ticks
      {minutes(40), 0x0F580000u},                    // 8 847 360 000 ticks
      {hours(1), 0x17040000u},                       // 13 271 040 000, past 2^63 / rate in ns
      {hours(24) + millis(1), 677383782u},           // 318 504 963 686.4 ticks
      {hours(24 * 365) + micros(1), 0x90E00003u},    // 116 254 310 400 003.6864 ticks
  };
  Handheld hh;
  for (const Uptime& c : cases) {
    hh.run_to(c.at);
    EXPECT_EQ(hh.os_timer().count(), c.count) << "at " << c.at << " ns";
  }
}

TEST(OsTimerUptime, AWrittenCountRunsOnFromTheValueWritten) {
  Handheld hh;
  hh.run_to(hours(48));
  hh.os_timer().set_count(0xFFFFFF00u);
  hh.run_for(seconds(1));
  EXPECT_EQ(hh.os_timer().count(), 0xFFFFFF00u + 3686400u);  // wraps at 32 bits
}

}  // namespace
}  // namespace vh::test
