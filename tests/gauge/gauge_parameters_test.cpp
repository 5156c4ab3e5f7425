// Loading the battery's model from its EEPROM, the interpolation of the
// curves and the choice of their temperature band.
#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

class GaugeParametersTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    LoadGauge();
  }
};

TEST_F(GaugeParametersTest, DefaultImageGivesThePlausible1400mAhModel) {
  ASSERT_EQ(Service(0), 1);
  EXPECT_EQ(std::vector<int32_t>(g_Driver.FullTable, g_Driver.FullTable + 5),
            (std::vector<int32_t>{1190, 1288, 1358, 1400, 1400}));
  EXPECT_EQ(std::vector<int32_t>(g_Driver.ActiveEmptyTable, g_Driver.ActiveEmptyTable + 5),
            (std::vector<int32_t>{250, 150, 90, 90, 0}));
  EXPECT_EQ(std::vector<int32_t>(g_Driver.EmptyTable, g_Driver.EmptyTable + 5),
            (std::vector<int32_t>{120, 70, 40, 25, 20}));
  EXPECT_EQ(g_Driver.DesignCapacity, 1400);
  EXPECT_EQ(g_Driver.SenseScale, 100);
  EXPECT_EQ(g_Driver.CycleCount, 0);
  EXPECT_EQ(g_Driver.LifetimeDischarge, 0);
  // 23 degC on the 10-20 degC segments: 1358 + 21 - (40 - 9).
  EXPECT_EQ(g_Driver.RoomTempCapacity, 1379 - 31);
}

struct DecodeCase {
  const char* name;
  std::vector<std::pair<uint8_t, uint8_t>> bytes;
  int32_t design_capacity, active_empty_2, sense_scale, lifetime_discharge, cycle_count;
};

class EepromDecodingTest : public GaugeParametersTest,
                           public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(EepromDecodingTest, DecodesTheBytes) {
  const DecodeCase& c = GetParam();
  std::vector<uint8_t> image = Ds2760::default_eeprom_image();
  for (auto [a, v] : c.bytes) image.at(a - 0x20) = v;
  LoadImage(image);
  ASSERT_EQ(Service(0), 1);
  EXPECT_EQ(g_Driver.DesignCapacity, c.design_capacity);
  EXPECT_EQ(g_Driver.ActiveEmptyTable[2], c.active_empty_2);
  EXPECT_EQ(g_Driver.SenseScale, c.sense_scale);
  EXPECT_EQ(g_Driver.LifetimeDischarge, c.lifetime_discharge);
  EXPECT_EQ(g_Driver.CycleCount, c.cycle_count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EepromDecodingTest,
    ::testing::Values(
        // 0x39 = 0 stands for 1400 mAh and adds nothing to the active-empty curve.
        DecodeCase{"DesignByteZero", {{0x39, 0}, {0x3A, 77}}, 1400, 77, 100, 0, 0},
        // 0x39 is the design capacity / 10 and a step of the curve at once.
        DecodeCase{"DesignByteDoubles", {{0x39, 135}, {0x3A, 0}}, 1350, 135, 100, 0, 0},
        DecodeCase{"SenseByteZero", {{0x34, 0}}, 1400, 90, 100, 0, 0},
        DecodeCase{"SenseByte94", {{0x34, 94}}, 1400, 90, 94, 0, 0},
        DecodeCase{"DischargeRecord", {{0x27, 0x01}, {0x28, 0x2C}}, 1400, 90, 100, 6000, 0},
        DecodeCase{"LargestRecords", {{0x26, 0xFF}, {0x27, 0xFF}, {0x28, 0xFF}}, 1400, 90, 100,
                   65535 * 20, 2550}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GaugeParametersTest, NegativeVoltageRegisterLoadsNothing) {
  HoldVoltage(0x8000);
  g_Driver.FullTable[0] = 7;
  g_Driver.SenseScale = 0;
  EXPECT_EQ(Service(0), 0);
  EXPECT_EQ(g_Driver.FullTable[0], 7);
  EXPECT_EQ(g_Driver.SenseScale, 0);
  EXPECT_EQ(hh->one_wire().resets(), 1u) << "no recall after the register read";
}

TEST_F(GaugeParametersTest, FailureInTheSecondBlockKeepsTheFirstBlocksFields) {
  // Framing and 6 bytes, recall, framing and 16 bytes, then the second recall hangs.
  master().stall_bytes(9 + 3 + 19 + 1);
  EXPECT_EQ(Service(0), 0);
  EXPECT_EQ(g_Driver.FullTable[0], 1190);
  EXPECT_EQ(g_Driver.SenseScale, 0);
  EXPECT_EQ(g_Driver.EmptyTable[4], 0);
}

struct InterpolateCase {
  int32_t a, b, t8, d, expected;
};

TEST(InterpolateTest, TruncatesTowardZeroAndExtendsTheLine) {
  const InterpolateCase cases[] = {
      {100, 107, 115, 20, 104},    // (-45 x 7) / 80 = -3, not -4
      {1200, 1300, 184, 20, 1330}, // 23 degC past the segment's end
      {1310, 1320, 200, 40, 1305}, // 25 degC on the 30-40 degC segment
      {120, 70, -4, 10, 122},      // -0.5 degC below the 0 degC point: 70 + (-84 x -50) / 80
      {1400, 1400, 400, 40, 1400},
      {25, 20, 480, 40, 10},       // 60 degC, past 40: 20 + (160 x -5) / 80
      {0, 80, 0, 10, 0},
      {0, 80, 1, 10, 1},           // 80 + (-79 x 80) / 80
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Interpolate(c.a, c.b, c.t8, c.d), c.expected)
        << c.a << " " << c.b << " " << c.t8 << " " << c.d;
  }
}

TEST(TemperatureBandTest, CoversNegativeAndHotTemperatures) {
  const std::pair<int8_t, int32_t> cases[] = {
      {static_cast<int8_t>(0xFB), 1}, {-128, 1}, {-1, 1}, {0, 1}, {9, 1},  {10, 2}, {19, 2},
      {20, 3},  {29, 3}, {30, 4},  {39, 4},  {40, 4}, {0x28, 4}, {127, 4},
  };
  for (auto [degrees, band] : cases) EXPECT_EQ(SelectTemperatureBand(degrees), band) << int(degrees);
}

// A damaged curve beyond any cell (0x5208 is some 21,000 mAh) is bounded at
// load to the largest capacity a cell can have, so that the calibration's
// counter value and every reading after it stay what a cell can show.
TEST_F(GaugeParametersTest, CurvePointsBeyondAnyCellAreBoundedAtLoad) {
  const struct {
    uint8_t hi, lo, step;
    std::vector<int32_t> full;
  } cases[] = {
      {0x52, 0x08, 80, {2550, 2550, 2550, 2550, 2550}},
      {0x09, 0xC4, 20, {2500, 2520, 2540, 2550, 2550}},
      {0x05, 0x14, 20, {1300, 1320, 1340, 1360, 1380}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.hi) << int(c.lo));
    std::vector<uint8_t> image = Ds2760::default_eeprom_image();
    image[0] = c.hi;
    image[1] = c.lo;
    for (int i = 2; i < 6; ++i) image[i] = c.step;
    LoadImage(image);
    ASSERT_EQ(Service(0), 1);
    EXPECT_EQ(std::vector<int32_t>(g_Driver.FullTable, g_Driver.FullTable + 5), c.full);
  }
  // Calibrated at a full charge, the bounded curve leaves a plausible reading.
  std::vector<uint8_t> image = Ds2760::default_eeprom_image();
  image[0] = 0x52, image[1] = 0x08;
  LoadImage(image);
  ASSERT_EQ(Service(0), 1);
  ASSERT_EQ(Service(1), 1);
  ASSERT_EQ(Service(4), 1);
  ASSERT_EQ(Service(1), 1);
  EXPECT_GT(hh->page_int32(kPageRemainingCharge), 2000);
  EXPECT_LE(hh->page_int32(kPageRemainingCharge), 3000);
}

}  // namespace
}  // namespace vh::test
