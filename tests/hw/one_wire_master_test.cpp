// The companion chip's 1-Wire master on its own, register by register: the
// clock divisor's timing, the interrupt latch and the bus faults.
#include <gtest/gtest.h>

#include "platform/handheld.h"

namespace vh {
namespace {

using M = OneWireMaster;

class OneWireMasterTest : public ::testing::Test {
 protected:
  Handheld hh;
  OneWireMaster& m = hh.one_wire();

  void SetDivisor(uint32_t d) { m.write32(M::kClockDivisor, d); }
  // Starts a reset and runs until PD, at most `limit`; the status seen last.
  uint32_t Reset(Nanos limit = millis(5)) {
    m.write32(M::kCommand, M::kCmdReset);
    hh.run_until([&] { return !m.busy(); }, limit);
    return m.read32(M::kInterrupt);
  }
  bool Presence() { return (Reset() & (M::kPd | M::kPdr)) == M::kPd; }
  // Sends a byte and runs until RBF; nothing when it never completes.
  std::optional<uint8_t> Touch(uint8_t b, Nanos limit = millis(5)) {
    m.write32(M::kData, b);
    if (!hh.run_until([&] { return !m.busy(); }, limit)) return {};
    return static_cast<uint8_t>(m.read32(M::kData));
  }
  // Read ROM: the family code, when the monitor answers.
  std::optional<uint8_t> FamilyCode() {
    if (!Presence()) return {};
    Touch(Ds2760::kReadRom);
    return Touch(0xFF);
  }
};

TEST_F(OneWireMasterTest, TheDivisorSetsTheTimingAndAWrongOneBreaksTheBus) {
  const struct {
    const char* name;
    uint32_t divisor;
    Nanos reset, byte;
    bool presence;   // the reset's timing is inside the slave's windows
    bool slots_ok;   // the slots' timing is
  } cases[] = {
      {"28 MHz / 28: the standard 1 MHz", 0x0B, micros(1000), micros(600), true, true},
      {"power-up / 1: 28 MHz", 0x00, 35714, 21428, false, false},
      {"/ 24: reset low 429 us, too short", 0x0D, 857143, 514286, false, true},
      {"/ 32: presence sampled at 80 us, too late", 0x14, 1142857, 685714, false, true},
      {"/ 56: slots of 150 us", 0x0F, micros(2000), micros(1200), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetDivisor(c.divisor);
    EXPECT_NEAR(m.reset_time(), c.reset, 1);
    EXPECT_NEAR(m.byte_time(), c.byte, 8);
    EXPECT_EQ(m.reset_timing_ok(), c.presence);
    EXPECT_EQ(m.slot_timing_ok(), c.slots_ok);
    // The reset ends after its time, not before.
    m.write32(M::kCommand, M::kCmdReset);
    hh.run_for(m.reset_time() - 1);
    EXPECT_EQ(m.read32(M::kInterrupt) & M::kPd, 0u);
    EXPECT_EQ(m.read32(M::kCommand) & M::kCmdReset, M::kCmdReset) << "1WR reads 1 while busy";
    hh.run_for(2);
    uint32_t status = m.read32(M::kInterrupt);
    EXPECT_EQ(status & M::kPd, M::kPd);
    EXPECT_EQ((status & M::kPdr) == 0, c.presence);
    // A byte: Read ROM's first answer is the family code only on a working bus.
    SetDivisor(M::kDivisorFor28MHz);
    ASSERT_TRUE(Presence());
    SetDivisor(c.divisor);
    Touch(Ds2760::kReadRom);
    EXPECT_EQ(Touch(0xFF), c.slots_ok ? 0x30 : 0xFF);
  }
}

// INTR is a latch: an enabled flag sets it, and only a read of the interrupt
// register clears it, whatever the flags and the enables then are.
TEST_F(OneWireMasterTest, InterruptLineIsALatchThatTheRegisterReadClears) {
  SetDivisor(M::kDivisorFor28MHz);
  CpnInterrupts& cpn = hh.cpn_interrupts();
  const uint32_t source = 1u << M::kInterruptSource;
  ASSERT_TRUE(Presence());
  EXPECT_FALSE(m.interrupt_line()) << "nothing enabled";
  EXPECT_EQ(cpn.status() & source, 0u);

  m.write32(M::kInterruptEnable, M::kRbf);  // ERBF
  m.write32(M::kData, 0xFF);
  hh.run_for(m.byte_time() + 1);
  EXPECT_TRUE(m.interrupt_line());
  EXPECT_NE(cpn.status() & source, 0u);
  // Acknowledged in the companion block while the line is active: latched again.
  cpn.write32(CpnInterrupts::kStatus, source);
  EXPECT_NE(cpn.status() & source, 0u);
  // Reading the buffer clears RBF, not the interrupt it raised.
  m.read32(M::kData);
  EXPECT_TRUE(m.interrupt_line());
  cpn.write32(CpnInterrupts::kStatus, source);
  EXPECT_NE(cpn.status() & source, 0u);
  // Reading the interrupt register does; then the ack holds.
  EXPECT_EQ(m.read32(M::kInterrupt) & M::kRbf, 0u);
  EXPECT_FALSE(m.interrupt_line());
  hh.run_for(millis(1));
  EXPECT_FALSE(m.interrupt_line()) << "RBF is clear: nothing sets it again";
  cpn.write32(CpnInterrupts::kStatus, source);
  EXPECT_EQ(cpn.status() & source, 0u);

  // Enables written 0 with the line active: it stays active until the read.
  m.write32(M::kInterruptEnable, M::kTbe);  // ETBE, and TBE is 1 when idle
  EXPECT_TRUE(m.interrupt_line());
  m.write32(M::kInterruptEnable, 0);
  hh.run_for(millis(1));
  EXPECT_TRUE(m.interrupt_line());
  m.read32(M::kInterrupt);
  EXPECT_FALSE(m.interrupt_line());
  hh.run_for(millis(1));
  EXPECT_FALSE(m.interrupt_line());

  // A flag still set and enabled at the read: the line goes inactive, and
  // the latch sets it again once the read's clear has passed.
  m.write32(M::kInterruptEnable, M::kTbe);
  ASSERT_TRUE(m.interrupt_line());
  m.read32(M::kInterrupt);
  EXPECT_FALSE(m.interrupt_line()) << "even with TBE still set";
  hh.run_for(micros(M::kRearmTicks) - 1);
  EXPECT_FALSE(m.interrupt_line());
  hh.run_for(2);
  EXPECT_TRUE(m.interrupt_line());
  m.write32(M::kInterruptEnable, 0);
  m.read32(M::kInterrupt);
  EXPECT_FALSE(m.interrupt_line());

  // EPD: PD sets the line; the read clears PD and the line, for good.
  m.write32(M::kInterruptEnable, M::kPd);
  m.write32(M::kCommand, M::kCmdReset);
  hh.run_for(m.reset_time() + 1);
  EXPECT_TRUE(m.interrupt_line());
  EXPECT_EQ(m.read32(M::kInterrupt) & M::kPd, M::kPd) << "the read that clears PD still shows it";
  EXPECT_FALSE(m.interrupt_line());
  hh.run_for(millis(1));
  EXPECT_FALSE(m.interrupt_line());
  EXPECT_EQ(m.read32(M::kInterrupt) & M::kPd, 0u);
}

TEST_F(OneWireMasterTest, AHungResetNeverEndsUntilTheSwitchIsOff) {
  SetDivisor(M::kDivisorFor28MHz);
  m.set_reset_hang(true);
  EXPECT_EQ(Reset(seconds(2)) & M::kPd, 0u);
  EXPECT_EQ(m.read32(M::kCommand) & M::kCmdReset, M::kCmdReset);
  EXPECT_EQ(m.resets(), 0u);
  m.set_reset_hang(false);
  EXPECT_EQ(m.read32(M::kCommand) & M::kCmdReset, M::kCmdReset) << "the hung one stays hung";
  EXPECT_EQ(FamilyCode(), 0x30) << "a new reset works";
}

TEST_F(OneWireMasterTest, AStalledByteHoldsEveryByteAfterItUntilAReset) {
  SetDivisor(M::kDivisorFor28MHz);
  ASSERT_TRUE(Presence());
  m.set_byte_stall(true);
  EXPECT_FALSE(Touch(Ds2760::kReadRom, seconds(1)).has_value());
  EXPECT_FALSE(Touch(0xFF, seconds(1)).has_value()) << "waits behind the hung byte";
  EXPECT_EQ(m.read32(M::kInterrupt) & M::kTbe, 0u) << "the second byte still in the buffer";
  const uint64_t done = m.bytes();
  EXPECT_EQ(FamilyCode(), 0x30) << "a reset clears the stall";
  EXPECT_FALSE(m.byte_stall());
  EXPECT_EQ(m.bytes(), done + 2);
}

TEST_F(OneWireMasterTest, TheMonitorVanishesAfterItsLastBytes) {
  SetDivisor(M::kDivisorFor28MHz);
  hh.battery_monitor().vanish_after_bytes(3);
  EXPECT_EQ(FamilyCode(), 0x30);  // two bytes
  EXPECT_NE(Touch(0xFF), std::nullopt);  // the third, a ROM byte
  EXPECT_EQ(Touch(0xFF), 0xFF) << "gone: nobody drives the bus";
  EXPECT_FALSE(Presence());
}

// Another slave on the bus: answers every reset, pulls the low half of every
// byte down, and keeps what it heard.
struct LowNibblePuller : OneWireSlave {
  std::vector<uint8_t> heard;
  bool bus_reset() override { return true; }
  uint8_t bus_touch(uint8_t sent) override {
    heard.push_back(sent);
    return 0xF0;
  }
};

TEST_F(OneWireMasterTest, TwoSlavesShareTheBusWiredAnd) {
  SetDivisor(M::kDivisorFor28MHz);
  LowNibblePuller other;
  m.attach(other);
  EXPECT_EQ(FamilyCode(), 0x30 & 0xF0) << "the monitor's answer with the low half pulled down";
  EXPECT_EQ(Touch(0x0F), 0x00) << "0s the master sends stay 0";
  EXPECT_EQ(other.heard, (std::vector<uint8_t>{Ds2760::kReadRom, 0xFF, 0x0F}));
  // The monitor gone, the other one still answers and drives the bus.
  hh.battery_monitor().set_present(false);
  EXPECT_TRUE(Presence());
  EXPECT_EQ(Touch(0xFF), 0xF0);
  // Slots the slaves do not follow read back what was sent, whoever is there.
  SetDivisor(0x0F);
  EXPECT_EQ(Touch(0x3C), 0x3C);
  EXPECT_EQ(other.heard.size(), 4u);
}

}  // namespace
}  // namespace vh
