// The measurement's figures where its integer arithmetic shows: the energy
// divisor's truncation at sense resistors whose divisor falls just short of a
// whole number, the unused current bits under a discharge (where truncation
// towards zero would let them count), and the discharge record after a single
// pass that moves it by half its 16-bit range or more.
#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

constexpr uint16_t Voltage(int units) { return static_cast<uint16_t>(units << 5); }
constexpr uint16_t Current(int units) { return static_cast<uint16_t>(units * 8); }

class MeasurementLimitsTest : public GaugeTest {
 protected:
  // Loads a pack with `image` and runs the parameter load; the registers are
  // held beforehand by the caller.
  void LoadPack(const std::vector<uint8_t>& image) {
    LoadImage(image);
    LoadGauge();
    ASSERT_EQ(Service(0), 1);
  }
  int Measure() { return Service(1); }
  uint16_t DischargeRecord() {
    return static_cast<uint16_t>(monitor().eeprom(0x27) * 256 + monitor().eeprom(0x28));
  }
};

// The divisor (SenseScale x 409836) / 3600 is truncated before it divides:
// 9448.996 becomes 9448 for a sense byte of 83, 28346.99 becomes 28346 for
// 249. With the empty curve flat at 0 the charge is ACR x 25.
TEST_F(MeasurementLimitsTest, EnergyUsesTheTruncatedDivisor) {
  const struct {
    uint8_t sense_byte;
    int16_t acr;
    int voltage_units;
    int32_t joules;
  } cases[] = {
      {83, 32767, 1023, 133089},  // 819175 x 1535 / 9448
      {83, 4800, 819, 16905},     // 120000 x 1331 / 9448
      {249, 32767, 1023, 44360},  // 819175 x 1535 / 28346
      {100, 4800, 819, 14030},    // 120000 x 1331 / 11384
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "sense byte " << int(c.sense_byte) << ", ACR " << c.acr);
    TearDown();
    SetUp();
    HoldVoltage(Voltage(c.voltage_units));
    HoldAcr(c.acr);
    LoadPack(ImageWith({{0x34, c.sense_byte},
                        {0x3B, 0}, {0x3C, 0}, {0x3D, 0}, {0x3E, 0}, {0x3F, 0}}));
    ASSERT_EQ(Measure(), 1);
    EXPECT_EQ(Page(kPageRemainingEnergy), c.joules);
  }
}

// A discharge reading whose unused low bits are set: they are masked off
// before the value is scaled, so -2 units stay -2 (1.25 mA, shown as 1 mA
// discharging) and do not become -15 / 8 = -1 unit.
TEST_F(MeasurementLimitsTest, DischargeCurrentIgnoresTheUnusedBits) {
  const struct {
    uint16_t current;
    int32_t milliamps, discharging;
  } cases[] = {
      {static_cast<uint16_t>(Current(-2) | 0x1), 1, 1},
      {static_cast<uint16_t>(Current(-2) | 0x7), 1, 1},
      {static_cast<uint16_t>(Current(-5) | 0x1), 3, 1},  // 3.125 mA, not 2.5
  };
  LoadPack(Ds2760::default_eeprom_image());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.current);
    HoldCurrent(c.current);
    ASSERT_EQ(Measure(), 1);
    EXPECT_EQ(Page(kPageBatteryCurrent), c.milliamps);
    EXPECT_EQ(Page(kPageBatteryDischarging), c.discharging);
  }
}

// With a sense byte of 1 (0.25 mOhm) one ACR unit is 25 mAh, so a single pass
// can move the 20 mAh record by half its range: 26215 units are 655375 mAh,
// 32768 record units (0x8000). Such a move is programmed like any other of 5
// units or more; only the low 16 bits are kept.
TEST_F(MeasurementLimitsTest, DischargeRecordProgrammedAfterAHalfRangeMove) {
  const struct {
    int32_t drop;
    uint16_t units;
  } cases[] = {
      {26215, 0x8000},  // 655375 mAh
      {26218, 0x8004},  // 655450 mAh
      {26212, 0x7FFD},  // 655300 mAh, just below half the range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "drop " << c.drop);
    TearDown();
    SetUp();
    const int16_t start = 20000;
    HoldAcr(start);
    LoadPack(ImageWith({{0x34, 1}, {0x27, 0x01}, {0x28, 0x00}}));
    ASSERT_EQ(Measure(), 1);  // the first pass of a load programs the record
    ASSERT_EQ(DischargeRecord(), 0x0100);
    uint64_t copies = monitor().eeprom_copies(0);

    HoldAcr(static_cast<int16_t>(start - c.drop));
    ASSERT_EQ(Measure(), 1);
    EXPECT_EQ(monitor().eeprom_copies(0) - copies, 1u);
    EXPECT_EQ(DischargeRecord(), static_cast<uint16_t>(0x0100 + c.units));
  }
}

}  // namespace
}  // namespace vh::test
