// The measurement registers as the monitor presents them: their unused low
// bits carry whatever the converters leave there, the sign reaches the low
// bits of a negative reading, and the current's last bit counts; the sense
// byte 0 stands for the pack's usual 25 mOhm.
#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

class RegisterBitsTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
  }
  // Loads a pack with `image`, holds the registers, measures once.
  void MeasureOnce(const std::vector<uint8_t>& image) {
    LoadImage(image);
    LoadGauge();
    ASSERT_EQ(Service(0), 1);
    ASSERT_EQ(Service(1), 1);
  }
};

TEST_F(RegisterBitsTest, PageShowsTheRegistersWithTheirUnusedBitsIgnored) {
  const struct {
    const char* what;
    uint8_t sense_byte;
    uint16_t voltage, current, temperature;
    int32_t millivolts, milliamps, discharging, tenths;
  } cases[] = {
      // 820 units of 4.88 mV, unused bits 4-0 all set.
      {"voltage noise", 100, (820 << 5) | 0x1F, 0, 25 * 256, 4001, 0, 0, 250},
      // -8 units of 0.125 degC: -1.0 degC, with and without noise below bit 5.
      {"sub-zero temperature", 100, 820 << 5, 0, 0xFF00, 4001, 0, 0, -10},
      {"sub-zero temperature, noise", 100, 820 << 5, 0, 0xFF01, 4001, 0, 0, -10},
      {"sub-zero temperature, all unused bits", 100, 820 << 5, 0, 0xFF1F, 4001, 0, 0, -10},
      // 5 units of 15.625 uV across 25 mOhm: 3.125 mA; the last bit counts.
      {"current's last bit", 100, 820 << 5, 5 << 3, 25 * 256, 4001, 3, 0, 250},
      {"current's last bit, noise", 100, 820 << 5, (5 << 3) | 0x7, 25 * 256, 4001, 3, 0, 250},
      {"discharge's last bit", 100, 820 << 5, static_cast<uint16_t>(-5 * 8), 25 * 256, 4001, 3, 1,
       250},
      // The sense byte 0 is the default 25 mOhm; 1 is 0.25 mOhm.
      {"sense byte 0", 0, 820 << 5, 5 << 3, 25 * 256, 4001, 3, 0, 250},
      {"sense byte 1", 1, 820 << 5, 5 << 3, 25 * 256, 4001, 312, 0, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    HoldVoltage(c.voltage);
    HoldCurrent(c.current);
    HoldTemperature(c.temperature);
    MeasureOnce(ImageWith({{0x34, c.sense_byte}}));
    EXPECT_EQ(Page(kPageBatteryVoltage), c.millivolts);
    EXPECT_EQ(Page(kPageBatteryCurrent), c.milliamps);
    EXPECT_EQ(Page(kPageBatteryDischarging), c.discharging);
    EXPECT_EQ(Page(kPageBatteryTemperature), c.tenths);
  }
}

// The discharge record is 16 bits of 20 mAh units in the EEPROM; it is
// programmed again only once it has moved on by 5 units, also across its
// top bit and across its wrap.
TEST_F(RegisterBitsTest, DischargeRecordMovesByItsFullSixteenBits) {
  const struct {
    uint16_t stored;
    int32_t more_units;
    bool programmed;
  } cases[] = {{0x7FFE, 2, false}, {0x7FFE, 5, true}, {0xFFFE, 2, false},
               {0xFFFE, 6, true},  {0x8001, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.stored << " + " << c.more_units);
    TearDown();
    SetUp();
    HoldAcr(3200);
    MeasureOnce(ImageWith({{0x27, static_cast<uint8_t>(c.stored >> 8)},
                           {0x28, static_cast<uint8_t>(c.stored)}}));
    ASSERT_EQ(monitor().eeprom(0x27) * 256 + monitor().eeprom(0x28), c.stored);
    uint64_t copies = monitor().eeprom_copies(0);
    g_Driver.LifetimeDischarge += c.more_units * 20;
    ASSERT_EQ(Service(1), 1);
    EXPECT_EQ(monitor().eeprom_copies(0) - copies, c.programmed ? 1u : 0u);
    uint16_t expected = static_cast<uint16_t>(c.programmed ? c.stored + c.more_units : c.stored);
    EXPECT_EQ(monitor().eeprom(0x27) * 256 + monitor().eeprom(0x28), expected);
  }
}

// The bytes around the discharge record, 0x26 and 0x29, are not the
// record's: programming it leaves them as the pack was made.
TEST_F(RegisterBitsTest, ProgrammingTheRecordLeavesItsNeighbours) {
  MeasureOnce(ImageWith({{0x26, 0x5A}, {0x29, 0xA5}, {0x27, 0x01}, {0x28, 0x02}}));
  EXPECT_EQ(monitor().eeprom(0x26), 0x5A);
  EXPECT_EQ(monitor().eeprom(0x29), 0xA5);
  EXPECT_EQ(monitor().eeprom(0x27), 0x01);
  EXPECT_EQ(monitor().eeprom(0x28), 0x02);
}

}  // namespace
}  // namespace vh::test
