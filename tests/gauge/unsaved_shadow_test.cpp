// A battery monitor whose shadow RAM differs from its EEPROM: a pack that
// arrives with bytes another host wrote and never copied. The model the gauge
// loads is the programmed one, and none of the stray bytes is ever programmed
// by the gauge's own copies.
#include <ostream>
#include <string>

#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

struct StrayShadowCase {
  const char* name;
  uint8_t address;
  std::vector<uint8_t> bytes;
};

// Stray bytes over every field of the model in one block.
const StrayShadowCase kStrayShadows[] = {
    // Full curve 1280, 1296, 1312, 1328, 1344 mAh, 30 cycles, 6000 mAh
    // discharged, and bytes the gauge does not interpret.
    {"first block", 0x20,
     {0x05, 0x00, 0x10, 0x10, 0x10, 0x10, 0x03, 0x01, 0x2C, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}},
    // A 20 mOhm sense resistor, 1350 mAh design capacity, other empty curves.
    {"second block", 0x30,
     {0x5A, 0x5A, 0x5A, 0x05, 80, 0x5A, 0x5A, 0x20, 0x20, 135, 0x40, 0x40, 0x30, 0x20, 0x10, 50}},
};

void PrintTo(const StrayShadowCase& c, std::ostream* os) { *os << c.name; }

class UnsavedShadowTest : public GaugeTest, public ::testing::WithParamInterface<StrayShadowCase> {};

TEST_P(UnsavedShadowTest, TheLoadTakesTheProgrammedModel) {
  const StrayShadowCase& c = GetParam();
  hh->set_battery_temperature_c(25.0);
  std::vector<uint8_t> programmed = Eeprom();
  monitor().write_shadow(c.address, c.bytes);
  ASSERT_NE(Shadow(), programmed);

  LoadGauge();
  ASSERT_EQ(Poll(), 1);

  EXPECT_EQ(std::vector<int32_t>(g_Driver.FullTable, g_Driver.FullTable + 5),
            (std::vector<int32_t>{1190, 1288, 1358, 1400, 1400}));
  EXPECT_EQ(g_Driver.CycleCount, 0);
  EXPECT_EQ(g_Driver.LifetimeDischarge, 0);
  EXPECT_EQ(g_Driver.SenseScale, 100);
  EXPECT_EQ(g_Driver.DesignCapacity, 1400);
  EXPECT_EQ(std::vector<int32_t>(g_Driver.EmptyTable, g_Driver.EmptyTable + 5),
            (std::vector<int32_t>{120, 70, 40, 25, 20}));
  EXPECT_EQ(std::vector<int32_t>(g_Driver.ActiveEmptyTable, g_Driver.ActiveEmptyTable + 5),
            (std::vector<int32_t>{250, 150, 90, 90, 0}));
  // The first measurement's record write and copy programmed the block as
  // the load recalled it: the stray bytes are gone from the shadow and never
  // reached the EEPROM.
  EXPECT_EQ(Eeprom(), programmed);
  EXPECT_EQ(Shadow(), programmed);

  for (int pass = 0; pass < 3; ++pass) ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(Eeprom(), programmed);
}

INSTANTIATE_TEST_SUITE_P(Blocks, UnsavedShadowTest, ::testing::ValuesIn(kStrayShadows),
                         [](const ::testing::TestParamInfo<StrayShadowCase>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n) {
                             if (ch == ' ') ch = '_';
                           }
                           return n;
                         });

// A pack put in while the system runs on external power is not loaded again,
// and may carry shadow bytes another host left in its second block (the
// monitor measures its current with the offset bias it finds there). The
// full-charge calibration works on the first block and the counter only: the
// second block's shadow, and the current the monitor measures with it, stay
// as they were.
class ExchangedPackTest : public GaugeTest {};

TEST_F(ExchangedPackTest, TheCalibrationLeavesTheSecondBlocksShadowAlone) {
  LoadGaugeAndPoll();
  hh->set_battery_present(false);
  EXPECT_EQ(Poll(), 0);
  // The other pack: its shadow's offset bias 0x33 says 2 units, its EEPROM
  // none.
  monitor().write_shadow(0x33, {0x02});
  hh->set_battery_present(true);
  ASSERT_EQ(Poll(), 1);
  g_Driver.LifetimeDischarge = 29400;  // 21 cycles of 1400 mAh: the curve ages
  uint64_t copies = monitor().eeprom_copies(0);
  ASSERT_EQ(Service(4), 1);
  ASSERT_EQ(monitor().eeprom_copies(0), copies + 1) << "the ageing step ran";
  EXPECT_EQ(monitor().shadow(0x33), 0x02);
  EXPECT_EQ(monitor().eeprom(0x33), 0x00);
  ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(monitor().shadow(0x33), 0x02);
}

}  // namespace
}  // namespace vh::test
