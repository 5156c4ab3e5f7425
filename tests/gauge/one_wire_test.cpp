// The driver's 1-Wire layer against the companion chip's master and the
// battery monitor: presence, time-outs, the suspend flag, the one-time set-up.
#include <array>

#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kCpnIntVa = Handheld::kCpnIntVa;

class OneWireTest : public TracedGaugeTest {
 protected:
  // Register accesses of the driver at one kernel address.
  std::vector<BusAccess> At(uint32_t kernel_va, bool write) const {
    std::vector<BusAccess> out;
    for (const auto& a : hh->bus().trace()) {
      if (a.kernel_va == kernel_va && a.write == write) out.push_back(a);
    }
    return out;
  }
};

TEST_F(OneWireTest, ResetFindsTheMonitorAndReadRomReturnsItsId) {
  auto rom = hh->call([] {
    std::array<int, 9> out{};
    uint8_t ok = 1;
    out[8] = OneWireReset();
    (void)OneWireTouchByte(0x33, &ok);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(OneWireTouchByte(0xFF, &ok)) | (ok ? 0 : 0x100);
    return out;
  });
  EXPECT_EQ(rom[8], 1);
  EXPECT_EQ(rom[0], 0x30);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rom[i], monitor().rom_id()[i]) << i;
  EXPECT_EQ(Ds2760::crc8(monitor().rom_id().data(), 7), monitor().rom_id()[7]);
}

TEST_F(OneWireTest, NoPresencePulseFailsTheResetAndSendsNoSkipRom) {
  hh->set_battery_present(false);
  EXPECT_EQ(hh->call([] { return OneWireReset(); }), 0);
  EXPECT_EQ(hh->call([] { return OneWireSkipRom(); }), 0);
  EXPECT_TRUE(At(OneWireMaster::kKernelVa + OneWireMaster::kData, true).empty());
  EXPECT_EQ(master().resets(), 2u);
}

TEST_F(OneWireTest, ByteThatNeverCompletesTimesOutWithoutAcknowledge) {
  master().stall_bytes(0);
  Nanos start = hh->now();
  auto [value, ok] = hh->call([] {
    uint8_t ok = 1;
    int8_t v = OneWireTouchByte(0xFF, &ok);
    return std::pair<int, int>(v, ok);
  });
  EXPECT_EQ(value, 0);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(At(OneWireMaster::kKernelVa + OneWireMaster::kInterrupt, false).size(), 1000u);
  EXPECT_TRUE(At(kCpnIntVa + 0x00, true).empty());
  EXPECT_TRUE(At(kCpnIntVa + 0x10, true).empty());
  EXPECT_GE(hh->now() - start, millis(999));  // 999 sleeps between the polls
}

TEST_F(OneWireTest, SuspendInRefreshFailsAnExchangeThatStillReturnsItsByte) {
  auto [value, ok] = hh->call([] {
    uint8_t ok = 1;
    OneWireReset();
    (void)OneWireTouchByte(0x33, &ok);
    PageWriteByte(kPageEventFlags, kEventSuspendedInRefresh);
    int8_t family = OneWireTouchByte(0xFF, &ok);
    return std::pair<int, int>(static_cast<uint8_t>(family), ok);
  });
  EXPECT_EQ(value, 0x30);
  EXPECT_EQ(ok, 0);
}

TEST_F(OneWireTest, ExchangePollsTheStatusThenAcknowledgesInOrder) {
  hh->call([] {
    uint8_t ok = 1;
    OneWireReset();
    return OneWireTouchByte(kOneWireSkipRomCommand, &ok);
  });
  // The byte: written sign-extended, polled until RBF (the first poll comes
  // before its eight time slots end), then enables off, the buffer read, RBF
  // written back and the companion line acknowledged.
  std::vector<std::pair<bool, uint32_t>> seen;  // (write, address) from the data write on
  bool started = false;
  uint32_t sent = 0;
  int polls = 0;
  for (const auto& a : hh->bus().trace()) {
    if (a.write && a.kernel_va == OneWireMaster::kKernelVa + OneWireMaster::kData) {
      started = true;
      sent = a.value;
      continue;
    }
    if (!started) continue;
    if (!a.write && a.kernel_va == OneWireMaster::kKernelVa + OneWireMaster::kInterrupt) {
      ++polls;
      continue;
    }
    if (a.kernel_va >= 0xAFFFE000) continue;  // the EventFlags byte
    seen.emplace_back(a.write, a.kernel_va);
  }
  EXPECT_EQ(sent, 0xFFFFFFCCu);
  EXPECT_GE(polls, 2);
  std::vector<std::pair<bool, uint32_t>> expected = {
      {true, OneWireMaster::kKernelVa + OneWireMaster::kInterruptEnable},
      {false, OneWireMaster::kKernelVa + OneWireMaster::kData},
      {true, OneWireMaster::kKernelVa + OneWireMaster::kInterrupt},
      {true, kCpnIntVa + 0x00},
      {true, kCpnIntVa + 0x10},
      {false, kCpnIntVa + 0x10},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(OneWireTest, MasterIsSetUpOnceAtTheFirstPoll) {
  ASSERT_EQ(Poll(), 1);
  ASSERT_EQ(Poll(), 1);
  auto divisor = At(OneWireMaster::kKernelVa + OneWireMaster::kClockDivisor, true);
  ASSERT_EQ(divisor.size(), 1u);
  EXPECT_EQ(divisor[0].value, 11u);
  EXPECT_EQ(master().clock_divisor(), 11u);
  auto mask = At(kCpnIntVa + 0x08, true);
  ASSERT_EQ(mask.size(), 1u);
  EXPECT_FALSE(hh->cpn_interrupts().masked(OneWireMaster::kInterruptSource));
  // Source 0 another driver unmasked at boot, source 2 nobody did: both kept.
  EXPECT_FALSE(hh->cpn_interrupts().masked(0)) << "other mask bits kept";
  EXPECT_TRUE(hh->cpn_interrupts().masked(2)) << "other mask bits kept";
}

// The model's interrupt line, which the driver never enables: with ERBF on, a
// completed byte latches source 7 in the companion block and reaches no
// system interrupt.
TEST_F(OneWireTest, MasterLineLatchesCompanionSourceSeven) {
  master().write32(OneWireMaster::kInterruptEnable, OneWireMaster::kRbf);
  master().write32(OneWireMaster::kData, 0xFF);
  EXPECT_EQ(hh->cpn_interrupts().status() & 0x80u, 0u);
  hh->run_for(millis(1));
  EXPECT_NE(hh->cpn_interrupts().status() & 0x80u, 0u);
  EXPECT_EQ(master().read32(OneWireMaster::kData), 0xFFu);
  EXPECT_EQ(master().read32(OneWireMaster::kInterrupt) & OneWireMaster::kRbf, 0u);
}

}  // namespace
}  // namespace vh::test
