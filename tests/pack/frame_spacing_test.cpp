// Frames sent back to back on the real port's timing: each one is loaded one
// OS-timer unit after its last bit is in (a margin over the 512-tick frame),
// so that consecutive frames follow at 129 units, no sooner and no later;
// and the status query's "removed" pulse answers the removed line alone.
#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

// OstDelay(n) waits 4 x n ticks of the 3.6864 MHz OS timer.
constexpr Nanos Ost(int n) { return n * 4 * kNanosPerSecond / 3686400; }
constexpr Nanos kBusySlack = 900;  // a few register accesses

class FrameSpacingTest : public PackTest {
 protected:
  void SetUp() override {
    real_port_timing = true;
    PackTest::SetUp();
  }
};

TEST_F(FrameSpacingTest, BackToBackFramesFollowOneUnitAfterTheLastBit) {
  const struct {
    const char* what;
    DWORD code;
  } cases[] = {{"code 12", 12}, {"code 13", 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hh->run_for(millis(50));
    ssp().clear_frames();
    ASSERT_TRUE(Ioctl(c.code).result);
    const auto& frames = ssp().frames();
    // 0xA1, 0x10, 0x10, then the six zeros back to back.
    ASSERT_GE(frames.size(), 9u);
    ASSERT_EQ(ssp().early_loads(), 0u);
    for (size_t i = 4; i < 9; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(frames[i].sent, 0x00);
      EXPECT_GE(frames[i].t - frames[i - 1].t, Ost(129));
      EXPECT_LT(frames[i].t - frames[i - 1].t, Ost(129) + kBusySlack);
    }
  }
}

// The write-enable settles for 100 units and a millisecond before the write
// command: the busy-wait and the sleep, no more.
TEST_F(FrameSpacingTest, WriteEnableSettlesForItsPauseExactly) {
  Rewind();
  hh->run_for(millis(50));
  ssp().clear_frames();
  hh->bus().set_tracing(true);
  hh->bus().clear_trace();
  WriteByte(0x55);
  std::vector<Nanos> loads;
  for (const auto& a : hh->bus().trace()) {
    if (!a.write && a.kernel_va == Handheld::kSspVa + PxaSsp::kSsdr) loads.push_back(a.t);
  }
  hh->bus().set_tracing(false);
  const auto& frames = ssp().frames();
  ASSERT_EQ(frames.size(), 6u);
  ASSERT_EQ(loads.size(), 6u);
  EXPECT_EQ(frames[3].sent, 0x02);
  Nanos settle = frames[3].t - loads[2];
  EXPECT_GE(settle, Ost(100) + millis(1));
  EXPECT_LT(settle, Ost(100) + millis(1) + kBusySlack);
}

// The pack's other lines (bits 0-5 and 7 of the companion's signal register)
// do not say the extended battery is out.
TEST_F(FrameSpacingTest, OnlyTheRemovedLinePulsesRemoved) {
  const struct {
    uint32_t lines;
    uint32_t pulses;
  } cases[] = {{0xBF, 0}, {0x01, 0}, {0x40, 1}, {0xFF, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    uint32_t before = hh->kernel().objects.history(u"ExtendedBatteryRemoved").pulses;
    pack().set_status(0, 0, 0, 0);
    hh->cpn_status().poke(kCpnStatusSignals, c.lines);
    QueryStatus();
    EXPECT_EQ(hh->kernel().objects.history(u"ExtendedBatteryRemoved").pulses - before, c.pulses);
  }
}

}  // namespace
}  // namespace vh::test
