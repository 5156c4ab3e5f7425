// The discharge record costs the monitor's EEPROM a programming cycle only
// when it has moved on by 100 mAh (five units of 20 mAh) since the last one. The passes here are the monitor thread's, one every 5 s of
// device time, called by the test itself until the charge logic calls the
// gauge poll on every pass.
#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

constexpr Nanos kPass = seconds(5);

class EepromWearTest : public GaugeTest {
 protected:
  // Runs `passes` monitor passes; returns how many measured successfully.
  int RunPasses(int passes, const std::function<void()>& after_each = {}) {
    int ok = 0;
    for (int i = 0; i < passes; ++i) {
      ok += Poll();
      if (after_each) after_each();
      hh->run_for(kPass);
    }
    return ok;
  }
};

TEST_F(EepromWearTest, ADayOnBatteryProgramsTheBlockOncePerRecordStep) {
  hh->set_battery_soc(100, true);
  hh->set_load_ma(50);  // 1200 mAh over the day
  LoadGauge();
  const int passes_per_day = 24 * 3600 / 5;
  int measured = RunPasses(passes_per_day);
  ASSERT_EQ(measured, passes_per_day);
  // Every pass would have copied the block: 17280 cycles a day, 25,000 in 35 h;
  // a copy per 20 mAh, some 35,000 in a life of 500 cycles. Now: the first
  // pass, then one copy for each 100 mAh of the record.
  int32_t record = g_Driver.LifetimeDischarge / 20;
  EXPECT_NEAR(g_Driver.LifetimeDischarge, 1200, 21);
  EXPECT_EQ(hh->eeprom_copies(), 1u + static_cast<uint64_t>(record / 5));
  int32_t stored = monitor().eeprom(0x27) * 256 + monitor().eeprom(0x28);
  EXPECT_EQ(stored, record - record % 5) << "the last record that had moved on by five units";
  std::printf("EEPROM copies in a day at 50 mA: %llu over %d passes (one per pass before the mend)\n",
              static_cast<unsigned long long>(hh->eeprom_copies()), measured);
}

TEST_F(EepromWearTest, UnchangedRecordLeavesShadowEqualToEeprom) {
  LoadGauge();
  ASSERT_EQ(Poll(), 1);
  ASSERT_EQ(hh->eeprom_copies(), 1u) << "the first pass after loading stores the record";
  // A byte written to the shadow but never copied does not reach the EEPROM.
  hh->call([] {
    uint8_t stray = 0x77;
    return GaugeWriteMemory(0x2B, 1, &stray);
  });
  ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(hh->eeprom_copies(), 1u);
  EXPECT_EQ(monitor().shadow(0x2B), monitor().eeprom(0x2B));
}

TEST_F(EepromWearTest, RecordIsStoredModulo65536) {
  LoadGauge();
  ASSERT_EQ(Poll(), 1);
  g_Driver.LifetimeDischarge = 65541 * 20 + 19;  // five units on, past the 16 bits
  ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(monitor().eeprom(0x27), 0x00);
  EXPECT_EQ(monitor().eeprom(0x28), 0x05);
  EXPECT_EQ(hh->eeprom_copies(), 2u);
  ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(hh->eeprom_copies(), 2u);
}

// A measurement that skipped the copy must still leave the monitor ignoring
// the bus, or the next poll's Read ROM would read memory and restart the
// charge timer on every pass.
TEST_F(EepromWearTest, ChargeTimerKeepsGrowingThroughALongCharge) {
  hh->set_battery_soc(10, true);
  LoadGauge();
  hh->cell().set_current_ma(700);
  const int passes = 3600 / 5;
  // What the charge cycle adds on every pass on external power.
  int measured = RunPasses(passes, [] { g_Driver.ChargeTimer += 5; });
  EXPECT_EQ(measured, passes);
  EXPECT_EQ(g_Driver.ChargeTimer, 5u * passes);
  EXPECT_EQ(hh->eeprom_copies(), 1u) << "nothing discharged while charging";
}

}  // namespace
}  // namespace vh::test
