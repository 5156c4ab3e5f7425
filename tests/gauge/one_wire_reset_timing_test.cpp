// The reset's end as the bus trace shows it, on the master's timing: the
// master polled once a millisecond, the companion line acknowledged at once,
// then a millisecond of quiet before the next byte; a reset that never ends
// given up after its thousand polls; enables left on by earlier software
// switched off by the first reset.
#include <algorithm>

#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kCpnIntVa = Handheld::kCpnIntVa;
constexpr uint32_t kMasterData = OneWireMaster::kKernelVa + OneWireMaster::kData;
constexpr uint32_t kMasterInterrupt = OneWireMaster::kKernelVa + OneWireMaster::kInterrupt;

class OneWireResetTimingTest : public TracedGaugeTest {
 protected:
  // The driver's accesses to the master and the companion interrupt block.
  std::vector<BusAccess> BusAccesses() const {
    std::vector<BusAccess> out;
    for (const auto& a : hh->bus().trace()) {
      bool master = a.kernel_va >= OneWireMaster::kKernelVa &&
                    a.kernel_va < OneWireMaster::kKernelVa + OneWireMaster::kSize;
      bool companion = a.kernel_va >= kCpnIntVa && a.kernel_va < kCpnIntVa + 0x14;
      if (master || companion) out.push_back(a);
    }
    return out;
  }
};

TEST_F(OneWireResetTimingTest, ResetEndsWithAnAcknowledgeAndAMillisecondBeforeNextByte) {
  ASSERT_EQ(hh->call([] {
    uint8_t ok = 1;
    int found = OneWireReset();
    (void)OneWireTouchByte(kOneWireSkipRomCommand, &ok);
    return found && ok;
  }), 1);
  auto trace = BusAccesses();
  auto byte = std::find_if(trace.begin(), trace.end(),
                           [](const BusAccess& a) { return a.write && a.kernel_va == kMasterData; });
  ASSERT_NE(byte, trace.end());
  // The reset's end: the buffer read, then the companion block acknowledged.
  auto end = std::find_if(trace.begin(), byte,
                          [](const BusAccess& a) { return !a.write && a.kernel_va == kMasterData; });
  ASSERT_NE(end, byte) << "the reset's end reads the buffer";
  std::vector<std::pair<uint32_t, uint32_t>> acks;  // (address, value) written to the companion block
  Nanos last_ack = end->t;
  for (auto a = end; a != byte; ++a) {
    if (a->kernel_va < kCpnIntVa || a->kernel_va >= kCpnIntVa + 0x14) continue;
    if (a->write) acks.emplace_back(a->kernel_va, a->value);
    EXPECT_LT(a->t - end->t, micros(10)) << "the companion line is acknowledged before the pause";
    last_ack = a->t;
  }
  std::vector<std::pair<uint32_t, uint32_t>> expected = {{kCpnIntVa + 0x00, 0x80},
                                                         {kCpnIntVa + 0x10, 0x80}};
  EXPECT_EQ(acks, expected);
  // Recovery time after the presence pulse: one millisecond, not none, not two.
  EXPECT_GE(byte->t - last_ack, millis(1));
  EXPECT_LT(byte->t - last_ack, millis(2));
}

TEST_F(OneWireResetTimingTest, HungResetIsPolledOnceAMillisecondAThousandTimes) {
  master().set_reset_hang(true);
  Nanos start = hh->now();
  EXPECT_EQ(hh->call([] { return OneWireReset(); }), 0);
  std::vector<Nanos> polls;
  for (const auto& a : BusAccesses()) {
    if (!a.write && a.kernel_va == kMasterInterrupt) polls.push_back(a.t);
  }
  ASSERT_EQ(polls.size(), 1000u);
  EXPECT_LT(polls.front() - start, millis(1));
  for (size_t i = 1; i < polls.size(); ++i) {
    Nanos gap = polls[i] - polls[i - 1];
    ASSERT_GE(gap, millis(1)) << i;
    ASSERT_LT(gap, millis(2)) << i;
  }
  // The master works again once the hang is gone.
  master().set_reset_hang(false);
  EXPECT_EQ(hh->call([] { return OneWireReset(); }), 1);
}

// Software before the driver may leave the master's interrupts enabled; the
// driver's first reset switches them off and leaves the line idle, and the
// line stays idle through the exchanges after it.
TEST_F(OneWireResetTimingTest, EnablesLeftOnAreSwitchedOffByTheReset) {
  master().write32(OneWireMaster::kInterruptEnable, 0x3F);
  ASSERT_EQ(hh->call([] { return OneWireReset(); }), 1);
  EXPECT_FALSE(master().interrupt_line());
  EXPECT_EQ(hh->cpn_interrupts().status() & 0x80u, 0u);
  ASSERT_EQ(hh->call([] { return OneWireSkipRom(); }), 1);
  EXPECT_FALSE(master().interrupt_line());
  EXPECT_EQ(hh->cpn_interrupts().status() & 0x80u, 0u);
}

}  // namespace
}  // namespace vh::test
