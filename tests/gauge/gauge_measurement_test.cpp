// One measurement pass: the conversions of the monitor's registers, both spike
// filters, the curves at the present temperature, the discharge accounting,
// the energy and what a failure half-way leaves published.
#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

// Raw register words: value in its bits, the unused low bits 0.
constexpr uint16_t Voltage(int units) { return static_cast<uint16_t>(units << 5); }
constexpr uint16_t Temperature(int eighths) { return static_cast<uint16_t>(eighths * 32); }

class GaugeMeasurementTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    LoadGaugeAndPoll();
  }
  // Reloads the parameters from a changed image.
  void Reload(const std::vector<uint8_t>& image) {
    LoadImage(image);
    ASSERT_EQ(Service(0), 1);
  }
  int Measure(bool resync = false) {
    if (resync) g_Driver.ResyncFilters = 1;
    return Service(1);
  }
};

TEST_F(GaugeMeasurementTest, ConvertsTheRegisters) {
  HoldVoltage(0x6680);      // V = 820
  HoldTemperature(0xFF80);  // T8 = -4, -0.5 degC
  HoldCurrent(0x0500);      // I = 160
  HoldAcr(5200);
  ASSERT_EQ(Measure(true), 1);
  EXPECT_EQ(Page(kPageBatteryVoltage), 4001);
  EXPECT_EQ(Page(kPageBatteryTemperature), -5);
  EXPECT_EQ(Page(kPageBatteryCurrent), 99) << "the sense resistor in single precision";
  EXPECT_EQ(Page(kPageBatteryDischarging), 0);
  EXPECT_EQ(Page(kPageRemainingCharge), 1299);
  // Band 1, below the 0 degC points: the 0-10 degC segments carried on.
  EXPECT_EQ(g_Driver.FullCapacity, 1186);
  EXPECT_EQ(g_Driver.ActiveEmptyCapacity, 255);
  EXPECT_EQ(g_Driver.EmptyCapacity, 122);
  EXPECT_EQ(g_Driver.RemainingAboveEmpty, 1300 - 122) << "the integer path gives 1300";
  EXPECT_EQ(Page(kPageBatteryRoomTempCapacity), 1348);

  HoldCurrent(0xFF60);  // I = -20
  ASSERT_EQ(Measure(), 1);
  EXPECT_EQ(Page(kPageBatteryCurrent), 12);
  EXPECT_EQ(Page(kPageBatteryDischarging), 1);
  HoldCurrent(0x0007);  // low bits are not part of the value
  ASSERT_EQ(Measure(), 1);
  EXPECT_EQ(Page(kPageBatteryCurrent), 0);
  EXPECT_EQ(Page(kPageBatteryDischarging), 0);
}

TEST_F(GaugeMeasurementTest, FullCurveAt25DegreesOnTheThirdBand) {
  Reload(ImageWith({{0x20, 0x04}, {0x21, 0xB0}, {0x22, 80}, {0x23, 20}, {0x24, 10}, {0x25, 10}}));
  HoldTemperature(Temperature(200));
  ASSERT_EQ(Measure(), 1);
  EXPECT_EQ(g_Driver.FullCapacity, 1305);
}

struct FilterStep {
  uint16_t temperature;
  int16_t acr;
  bool resync;
  int32_t temperature_published, charge_published;
};

TEST_F(GaugeMeasurementTest, SpikeFiltersRejectJumpsUntilResyncOrSentinel) {
  const FilterStep steps[] = {
      {Temperature(200), 4801, true, 250, 1200},    // 25.0 degC, 1200 mAh let through
      {Temperature(364), 5005, false, 250, 1200},   // 45.5 degC and 1251 mAh: rejected
      {Temperature(360), 5001, false, 450, 1250},   // 45.0 degC and 1250 mAh: exactly the window
      {Temperature(80), 7001, true, 100, 1750},     // resync: a 500 mAh jump passes
      {Temperature(480), 6401, false, 600, 1750},   // last 10.0 degC is the sentinel: open
      {Temperature(480), 6401, true, 600, 1600},    //
      {Temperature(480), 2001, false, 600, 500},    // last 1600 mAh is the sentinel: open
      {Temperature(-400), 2201, false, 600, 550},   // -50 degC rejected; 550 mAh within 50
  };
  for (const auto& s : steps) {
    HoldTemperature(s.temperature);
    HoldAcr(s.acr);
    ASSERT_EQ(Measure(s.resync), 1);
    EXPECT_EQ(Page(kPageBatteryTemperature), s.temperature_published) << s.temperature;
    EXPECT_EQ(Page(kPageRemainingCharge), s.charge_published) << s.acr;
    EXPECT_EQ(g_Driver.ResyncFilters, 0);
  }
}

// A one-off spike is rejected; a change that persists for three samples in a
// row, each near the rejected one before it, is accepted at the third.
TEST_F(GaugeMeasurementTest, SpikeFiltersLetAChangeThatPersistsThrough) {
  const FilterStep steps[] = {
      {Temperature(200), 4801, true, 250, 1200},   // 25.0 degC, 1200 mAh
      {Temperature(400), 5201, false, 250, 1200},  // 50.0 degC, 1300 mAh: spikes
      {Temperature(204), 4805, false, 255, 1201},  // back within the window
      {Temperature(400), 5201, false, 255, 1201},  // spikes again, twice
      {Temperature(404), 5205, false, 255, 1201},  //
      {Temperature(200), 4801, false, 250, 1200},  // and gone: the run starts anew
      {Temperature(400), 5201, false, 250, 1200},  // a real change: rejected twice
      {Temperature(404), 5205, false, 250, 1200},  //
      {Temperature(408), 5209, false, 510, 1302},  // and accepted the third time
      {Temperature(412), 5213, false, 515, 1303},  // then followed as usual
      {Temperature(800), 6001, false, 515, 1303},   // 100 degC, 1500 mAh: far away
      {Temperature(-400), 4401, false, 515, 1303},  // -50 degC, 1100 mAh: far from both
      {Temperature(800), 6001, false, 515, 1303},   // no run of three near neighbours
  };
  for (const auto& s : steps) {
    HoldTemperature(s.temperature);
    HoldAcr(s.acr);
    ASSERT_EQ(Measure(s.resync), 1);
    EXPECT_EQ(Page(kPageBatteryTemperature), s.temperature_published) << s.temperature;
    EXPECT_EQ(Page(kPageRemainingCharge), s.charge_published) << s.acr;
  }
}

TEST_F(GaugeMeasurementTest, ResyncSurvivesAMeasurementThatFailsEarly) {
  g_Driver.ResyncFilters = 1;
  hh->set_battery_present(false);
  EXPECT_EQ(Service(1), 0);
  EXPECT_EQ(g_Driver.ResyncFilters, 1);
  hh->set_battery_present(true);
  HoldAcr(7001);
  ASSERT_EQ(Service(1), 1);
  EXPECT_EQ(Page(kPageRemainingCharge), 1750);
  EXPECT_EQ(g_Driver.ResyncFilters, 0);
}

struct AccountingCase {
  int32_t peak;
  int16_t acr;
  int32_t discharge_added, peak_after;
};

TEST_F(GaugeMeasurementTest, DischargeIsCountedInStepsOfMoreThan80Units) {
  const AccountingCase cases[] = {
      {5000, 4920, 0, 5000},    // D = 80: nothing
      {5000, 4919, 20, 4919},   // D = 81: 81 x 25 / 100
      {5000, 5100, 0, 5100},    // charging: the peak follows
      {5000, 4000, 250, 4000},
      {0, -81, 20, -81},        // a first value below -80 counts from 0
  };
  for (const auto& c : cases) {
    g_Driver.AcrPeak = c.peak;
    int32_t before = g_Driver.LifetimeDischarge;
    HoldAcr(c.acr);
    ASSERT_EQ(Measure(true), 1);
    EXPECT_EQ(g_Driver.LifetimeDischarge - before, c.discharge_added) << c.acr;
    EXPECT_EQ(g_Driver.AcrPeak, c.peak_after) << c.acr;
    EXPECT_EQ(g_Driver.AcrRaw, c.acr);
  }
}

TEST_F(GaugeMeasurementTest, EnergyAboveTheEmptyPoint) {
  // Empty curve flat at 200 mAh.
  Reload(ImageWith({{0x3B, 0}, {0x3C, 0}, {0x3D, 0}, {0x3E, 0}, {0x3F, 200}}));
  HoldVoltage(Voltage(819));
  HoldAcr(4800);
  ASSERT_EQ(Measure(), 1);
  EXPECT_EQ(g_Driver.EmptyCapacity, 200);
  EXPECT_EQ(Page(kPageRemainingEnergy), 11691);  // (100000 x 1331) / 11384
}

TEST_F(GaugeMeasurementTest, EnergyOutsideThe32BitProductIsExact) {
  // The largest empty curve and sense byte, -127 degC: the empty point is
  // extrapolated to 4513 mAh and the product reaches -3.0e9.
  Reload(ImageWith({{0x34, 255}, {0x3B, 255}, {0x3C, 255}, {0x3D, 255}, {0x3E, 255}, {0x3F, 255}}));
  HoldVoltage(Voltage(1023));
  HoldTemperature(Temperature(-1016));
  HoldAcr(-32768);
  ASSERT_EQ(Measure(true), 1);
  EXPECT_EQ(g_Driver.EmptyCapacity, 4513);
  EXPECT_EQ(Page(kPageRemainingEnergy), -104167);  // -1970015 x 1535 / 29030
}

struct FailureCase {
  const char* name;
  uint64_t bytes_before_stall;  // exchanges that complete before the bus hangs
  bool readings, energy;        // the four readings, and the energy
};

class MeasurementFailureTest : public GaugeMeasurementTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MeasurementFailureTest, KeepsWhatWasPublishedBeforeItFails) {
  const FailureCase& c = GetParam();
  HoldVoltage(Voltage(800));
  HoldTemperature(Temperature(240));
  HoldCurrent(0x0500);
  HoldAcr(5001);
  for (uint32_t field : {kPageBatteryVoltage, kPageBatteryTemperature, kPageBatteryCurrent,
                         kPageRemainingCharge, kPageRemainingEnergy}) {
    hh->set_page_field(field, 4, 0xDEAD);
  }
  uint64_t copies = hh->eeprom_copies();
  g_Driver.ResyncFilters = 1;
  g_Driver.DischargeRecordStored = 0;  // this pass would program the record
  master().stall_bytes(c.bytes_before_stall);
  EXPECT_EQ(Service(1), 0);
  EXPECT_EQ(Page(kPageBatteryVoltage), c.readings ? 3904 : 0xDEAD);
  EXPECT_EQ(Page(kPageBatteryTemperature), c.readings ? 300 : 0xDEAD);
  EXPECT_EQ(Page(kPageBatteryCurrent), c.readings ? 99 : 0xDEAD);
  EXPECT_EQ(Page(kPageRemainingCharge), c.readings ? 1250 : 0xDEAD);
  EXPECT_EQ(Page(kPageRemainingEnergy) != 0xDEAD, c.energy);
  EXPECT_EQ(g_Driver.ResyncFilters, c.readings ? 0 : 1);
  EXPECT_EQ(hh->eeprom_copies(), copies);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MeasurementFailureTest,
    ::testing::Values(FailureCase{"FirstSenseRead", 17, false, false},
                      FailureCase{"SecondSenseRead", 21, false, false},
                      FailureCase{"RecordWrite", 25, true, true},
                      FailureCase{"RecordCopy", 30, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The pack's contacts open in the middle of a read: the rest of the bytes read
// as 1s (a temperature of -0.1 degC, a sense byte of 255). The pass fails at
// the next reset, and nothing of what was read is published, not even the
// bytes before the break, nor is a spike filter moved.
TEST_F(GaugeMeasurementTest, MonitorVanishingMidReadPublishesNothing) {
  const struct {
    const char* name;
    uint64_t slots;
  } cases[] = {
      {"in the register read", 3 + 4},       // framing, voltage and current
      {"in the first sense read", 17 + 3},   // the register read whole, framing of the next
      {"in the second sense read", 21 + 3},  // the second sense byte reads 255
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hh->set_battery_present(true);
    ASSERT_EQ(Service(1), 1);
    HoldVoltage(Voltage(800));
    HoldTemperature(Temperature(240));
    HoldAcr(5001);
    for (uint32_t field : {kPageBatteryVoltage, kPageBatteryTemperature, kPageBatteryCurrent,
                           kPageRemainingCharge}) {
      hh->set_page_field(field, 4, 0xDEAD);
    }
    int32_t last_temperature = g_Driver.LastGoodTemperature, last_charge = g_Driver.LastGoodCharge;
    g_Driver.ResyncFilters = 1;  // even an open filter takes nothing
    monitor().vanish_after_bytes(c.slots);
    EXPECT_EQ(Service(1), 0);
    EXPECT_FALSE(monitor().present());
    for (uint32_t field : {kPageBatteryVoltage, kPageBatteryTemperature, kPageBatteryCurrent,
                           kPageRemainingCharge}) {
      EXPECT_EQ(Page(field), 0xDEAD) << field;
    }
    EXPECT_EQ(g_Driver.LastGoodTemperature, last_temperature);
    EXPECT_EQ(g_Driver.LastGoodCharge, last_charge);
  }
}

TEST_F(GaugeMeasurementTest, MonitorVanishingBeforeTheVoltagePublishesNothing) {
  hh->set_page_field(kPageBatteryVoltage, 4, 0xDEAD);
  monitor().vanish_after_bytes(3);  // all-ones voltage: negative
  EXPECT_EQ(Service(1), 0);
  EXPECT_EQ(Page(kPageBatteryVoltage), 0xDEAD);
}

TEST_F(GaugeMeasurementTest, NegativeVoltagePublishesNothing) {
  HoldVoltage(0x8000);
  hh->set_page_field(kPageBatteryVoltage, 4, 0xDEAD);
  int32_t temperature = g_Driver.LastGoodTemperature;
  EXPECT_EQ(Service(1), 0);
  EXPECT_EQ(Page(kPageBatteryVoltage), 0xDEAD);
  EXPECT_EQ(g_Driver.LastGoodTemperature, temperature);
}

}  // namespace
}  // namespace vh::test
