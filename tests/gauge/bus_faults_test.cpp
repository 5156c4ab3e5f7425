// The driver's 1-Wire layer against the master's fault switches: a reset
// that hangs and a byte that stalls.
#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

class BusFaultsTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    LoadGaugeAndPoll();
  }
};

// A hung reset ends the driver's wait after its 1000 polls; the presence
// result it then reads is that of a sequence that never finished.
TEST_F(BusFaultsTest, HungResetTakesTheWholeTimeOut) {
  master().set_reset_hang(true);
  const Nanos start = hh->now();
  hh->call([] { return OneWireReset(); });
  EXPECT_GE(hh->now() - start, millis(999));
  EXPECT_TRUE(master().busy()) << "the reset is still hanging";
  master().set_reset_hang(false);
  EXPECT_EQ(hh->call([] { return OneWireReset(); }), 1);
  EXPECT_EQ(Poll(), 1) << "a reset after the switch is off works again";
}

// PDR reads 0 while the sequence runs: a reset that never finished must not
// pass for a presence pulse.
TEST_F(BusFaultsTest, HungResetIsNoPresencePulse) {
  master().set_reset_hang(true);
  EXPECT_EQ(hh->call([] { return OneWireReset(); }), 0);
}

// A stalled byte holds the bus until a reset; the poll's first command is
// Read ROM without a reset, so the failed poll must count and the next one
// must begin with a reset.
TEST_F(BusFaultsTest, StalledByteIsCountedAndRecoveredByAReset) {
  master().set_byte_stall(true);
  EXPECT_EQ(Poll(), 0);
  EXPECT_GT(g_Driver.GaugeFailCount, 0u);
  EXPECT_EQ(Poll(), 1) << "the next poll's reset clears the stall";
}

}  // namespace
}  // namespace vh::test
