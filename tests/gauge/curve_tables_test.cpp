// The three curves as the EEPROM holds them, every step distinct so that no
// point can stand in for another; what a failed reload leaves of them; the
// aged full curve surviving a reload; and the bus traffic of the load and of
// the counter's restart at a full charge.
#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

using Table = std::vector<int32_t>;

// Full 248 mAh, steps 80, 30, 20, 10; 3 cycles recorded; active-empty steps
// 40, 30, 20 (0x39 = 20 is also the design capacity, 200 mAh) and 15 at 30
// degC; empty steps 9, 7, 5, 3 above 11 mAh at 40 degC.
const std::vector<std::pair<uint8_t, uint8_t>> kDistinct = {
    {0x20, 0x00}, {0x21, 0xF8}, {0x22, 80}, {0x23, 30}, {0x24, 20}, {0x25, 10}, {0x26, 3},
    {0x37, 40},   {0x38, 30},   {0x39, 20}, {0x3A, 15}, {0x3B, 9},  {0x3C, 7},  {0x3D, 5},
    {0x3E, 3},    {0x3F, 11}};

class CurveTablesTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    std::vector<uint8_t> image = Ds2760::default_eeprom_image();
    for (auto [address, value] : kDistinct) image.at(address - 0x20) = value;
    LoadImage(image);
    LoadGauge();
  }
  static Table Full() { return Table(g_Driver.FullTable, g_Driver.FullTable + 5); }
  static Table ActiveEmpty() { return Table(g_Driver.ActiveEmptyTable, g_Driver.ActiveEmptyTable + 5); }
  static Table Empty() { return Table(g_Driver.EmptyTable, g_Driver.EmptyTable + 5); }
};

TEST_F(CurveTablesTest, EveryPointComesFromItsOwnBytes) {
  ASSERT_EQ(Service(0), 1);
  EXPECT_EQ(Full(), (Table{248, 328, 358, 378, 388}));
  EXPECT_EQ(ActiveEmpty(), (Table{105, 65, 35, 15, 0}));
  EXPECT_EQ(Empty(), (Table{35, 26, 19, 14, 11}));
  EXPECT_EQ(g_Driver.CycleCount, 30);
}

// A reload whose second block fails keeps the active-empty and empty curves
// of the last good load: nothing of the first block spills into them.
TEST_F(CurveTablesTest, ReloadFailingInTheSecondBlockKeepsTheOtherCurves) {
  ASSERT_EQ(Service(0), 1);
  Table active_empty = ActiveEmpty(), empty = Empty();
  // The voltage check and the first block go through; the second recall hangs.
  master().stall_bytes(9 + 3 + 19 + 1);
  EXPECT_EQ(Service(0), 0);
  master().clear_stall();
  EXPECT_EQ(ActiveEmpty(), active_empty);
  EXPECT_EQ(Empty(), empty);
}

// The aged full curve is what the next load reads back from the EEPROM.
TEST_F(CurveTablesTest, AgedFullCurveSurvivesAReload) {
  ASSERT_EQ(Service(0), 1);
  g_Driver.CycleCount = 0;
  g_Driver.LifetimeDischarge = 30 * g_Driver.DesignCapacity;
  ASSERT_EQ(Service(4), 1);
  Table aged = Full();
  ASSERT_NE(aged, (Table{248, 328, 358, 378, 388}));
  ASSERT_NE(aged[0] >> 8, aged[1] >> 8) << "the first two points differ in their high byte";
  ASSERT_EQ(Service(0), 1);
  EXPECT_EQ(Full(), aged);
}

// Bytes on the bus of each gauge operation: the load's voltage check reads
// voltage, current and accumulated current (6 bytes), each block is recalled
// and read whole; the restart of the counter writes its two bytes.
TEST_F(CurveTablesTest, OperationsPutTheirBytesOnTheBus) {
  uint64_t bytes = master().bytes(), resets = master().resets();
  ASSERT_EQ(Service(0), 1);
  EXPECT_EQ(master().bytes() - bytes, (3u + 6) + 2 * ((3u) + (3 + 16)));
  EXPECT_EQ(master().resets() - resets, 5u);
  bytes = master().bytes();
  ASSERT_EQ(Service(4), 1);  // no ageing due: the counter's restart alone
  EXPECT_EQ(master().bytes() - bytes, 3u + 2);
}

}  // namespace
}  // namespace vh::test
