// The full-charge calibration: the counter set to the full capacity, and the
// ageing of the full curve with its record in the first EEPROM block.
#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

// Full curve 1200, 1280, 1300, 1310, 1320 mAh; 29400 mAh discharged (21
// cycles of 1400 mAh), no ageing recorded yet.
const std::vector<std::pair<uint8_t, uint8_t>> kWornPack = {
    {0x20, 0x04}, {0x21, 0xB0}, {0x22, 80}, {0x23, 20}, {0x24, 10}, {0x25, 10},
    {0x26, 0},    {0x27, 0x05}, {0x28, 0xBE}};
const std::vector<uint8_t> kAgedRecord = {0x04, 0xA8, 80, 20, 10, 10, 2, 0x05, 0xBE};

class GaugeCalibrationTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    std::vector<uint8_t> image = Ds2760::default_eeprom_image();
    for (auto [a, v] : kWornPack) image.at(a - 0x20) = v;
    LoadImage(image);
    hh->set_battery_temperature_c(25.0);
    LoadGaugeAndPoll();
    ASSERT_EQ(g_Driver.FullCapacity, 1305);
    ASSERT_EQ(g_Driver.LifetimeDischarge, 29400);
  }
  std::vector<uint8_t> Eeprom(uint8_t from, int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.push_back(monitor().eeprom(from + i));
    return out;
  }
  std::vector<uint8_t> Shadow(uint8_t from, int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.push_back(monitor().shadow(from + i));
    return out;
  }
};

TEST_F(GaugeCalibrationTest, AgesTheFullCurveAfterMoreThan20Cycles) {
  uint64_t copies = hh->eeprom_copies();
  ASSERT_EQ(Service(4), 1);
  EXPECT_EQ(std::vector<int32_t>(g_Driver.FullTable, g_Driver.FullTable + 5),
            (std::vector<int32_t>{1192, 1272, 1292, 1302, 1312}));
  EXPECT_EQ(g_Driver.CycleCount, 21);
  EXPECT_EQ(g_Driver.RoomTempCapacity, 1298 - 31);
  EXPECT_EQ(Eeprom(0x20, 9), kAgedRecord);
  EXPECT_EQ(Shadow(0x20, 16), Eeprom(0x20, 16));
  EXPECT_EQ(hh->eeprom_copies(), copies + 1);
  // The counter restarts at the full capacity measured before the ageing.
  EXPECT_EQ(monitor().acr_register(), 1305 * 4);
  EXPECT_EQ(g_Driver.AcrRaw, 5220);
  EXPECT_EQ(g_Driver.AcrPeak, 5220);
  EXPECT_EQ(g_Driver.ResyncFilters, 1);
}

// The recall that follows the ageing copy must find the programmed block: had
// it come while the monitor was still programming, the shadow would hold the
// old curve and the next write-back would copy it over the aged one.
TEST_F(GaugeCalibrationTest, AgedCurveSurvivesTheNextWriteBacks) {
  ASSERT_EQ(Service(4), 1);
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_EQ(Poll(), 1);
    EXPECT_EQ(Eeprom(0x20, 9), kAgedRecord) << pass;
  }
  // A reload finds the aged model.
  hh->set_page_field(kPageGaugeReloadRequest, 1, 1);
  ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(g_Driver.FullTable[2], 1292);
  EXPECT_EQ(g_Driver.CycleCount, 20) << "stored in tens";
}

TEST_F(GaugeCalibrationTest, TwentyCyclesOnlySetTheCounter) {
  g_Driver.LifetimeDischarge = 29399;
  uint64_t copies = hh->eeprom_copies();
  std::vector<uint8_t> before = Eeprom(0x20, 16);
  ASSERT_EQ(Service(4), 1);
  EXPECT_EQ(g_Driver.FullTable[2], 1300);
  EXPECT_EQ(g_Driver.CycleCount, 0);
  EXPECT_EQ(Eeprom(0x20, 16), before);
  EXPECT_EQ(hh->eeprom_copies(), copies);
  EXPECT_EQ(monitor().acr_register(), 5220);
}

TEST_F(GaugeCalibrationTest, CounterValueFollowsTheSenseScale) {
  const std::tuple<int32_t, int32_t, int16_t> cases[] = {
      {1300, 100, 5200},  // 0x14, 0x50
      {1300, 94, 4888},
      {1305, 100, 5220},
      {1301, 94, 4891},  // 4891.76: the register keeps the truncated count
      // The counter is 16 bits, signed: a capacity beyond it stops at its
      // top instead of wrapping to a small charge.
      {21000, 100, 32767},
      {2550, 255, 26010},
      // A capacity below zero (a curve carried on far below 0 degC) starts
      // the counter at empty rather than at a negative charge.
      {-50, 100, 0},
  };
  g_Driver.LifetimeDischarge = 0;
  for (auto [full, scale, expected] : cases) {
    g_Driver.FullCapacity = full;
    g_Driver.SenseScale = scale;
    ASSERT_EQ(Service(4), 1);
    EXPECT_EQ(monitor().acr_register(), expected);
    EXPECT_EQ(g_Driver.AcrPeak, expected);
  }
}

// The record's counts are what the EEPROM layout keeps of the driver's
// figures, truncated: tens of cycles, and units of 20 mAh of discharge.
TEST_F(GaugeCalibrationTest, TheAgeingRecordKeepsTruncatedCounts) {
  const struct {
    int32_t discharge;  // mAh
    uint8_t cycles_byte, discharge_msb, discharge_lsb;
  } cases[] = {
      {29419, 2, 0x05, 0xBE},  // 21 cycles, 1470.95 units
      {35010, 2, 0x06, 0xD6},  // 25 cycles, 1750.5 units
      {40599, 2, 0x07, 0xED},  // 28 cycles, 2029.95 units
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.discharge);
    TearDown();
    SetUp();
    g_Driver.LifetimeDischarge = c.discharge;
    ASSERT_EQ(Service(4), 1);
    EXPECT_EQ(Eeprom(0x20, 9), (std::vector<uint8_t>{0x04, 0xA8, 80, 20, 10, 10, c.cycles_byte,
                                                      c.discharge_msb, c.discharge_lsb}));
  }
}

TEST_F(GaugeCalibrationTest, FailedCounterWriteStillOpensTheFilters) {
  g_Driver.LifetimeDischarge = 0;
  hh->set_battery_present(false);
  EXPECT_EQ(Service(4), 0);
  EXPECT_EQ(g_Driver.ResyncFilters, 1);
  EXPECT_EQ(g_Driver.AcrRaw, 5220);
  EXPECT_EQ(g_Driver.AcrPeak, 5220);
}

// Ageing stopped between its write and its copy: the new bytes sit in the
// shadow only. The next measurement programs the block as the shadow holds
// it rather than recalling over it, so the aged curve still lands.
TEST_F(GaugeCalibrationTest, AgeingStoppedBeforeItsCopyLandsAtTheNextWriteBack) {
  master().stall_bytes(4 + 12);  // the recall and the write complete
  EXPECT_EQ(Service(4), 0);
  EXPECT_EQ(Shadow(0x20, 9), kAgedRecord);
  EXPECT_NE(Eeprom(0x20, 9), kAgedRecord);
  master().clear_stall();
  ASSERT_EQ(Service(1), 1);
  EXPECT_EQ(Eeprom(0x20, 9), kAgedRecord);
}

// An ageing step that stops at any of its monitor commands keeps the lowered
// curve for this load, and with it the room-temperature capacity of that
// curve: the next measurement publishes full minus empty of the curve it
// works with, not of the one before the step.
TEST_F(GaugeCalibrationTest, AgeingStoppedAtAnyCommandPublishesTheLoweredRoomCapacity) {
  ASSERT_EQ(Page(kPageBatteryRoomTempCapacity), 1306 - 31);
  const struct {
    const char* name;
    uint64_t bytes;  // that complete before the bus hangs: recall 3, write 12, copy 3, recall 3
  } cuts[] = {{"the first recall", 0}, {"the write", 5}, {"the copy", 16}, {"the last recall", 19}};
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    master().stall_bytes(c.bytes);
    EXPECT_EQ(Service(4), 0);
    EXPECT_EQ(g_Driver.FullTable[2], 1292);
    EXPECT_EQ(g_Driver.RoomTempCapacity, 1298 - 31);
    master().clear_stall();
    ASSERT_EQ(Poll(), 1);
    EXPECT_EQ(Page(kPageBatteryRoomTempCapacity), 1298 - 31);
    EXPECT_EQ(g_Driver.FullCapacity, 1302 + ((200 - 240) * 10) / 80) << "the lowered curve at 25 degC";
  }
}

}  // namespace
}  // namespace vh::test
