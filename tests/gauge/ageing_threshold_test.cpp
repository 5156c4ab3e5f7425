// The full curve ages at a full charge only once more than 20 cycles have
// passed since the cycle count the monitor last recorded, whatever that count
// already is; the other curves stay as they are.
#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

// Full curve 1200, 1280, 1300, 1310, 1320 mAh, a 1400 mAh design.
const std::vector<std::pair<uint8_t, uint8_t>> kPack = {
    {0x20, 0x04}, {0x21, 0xB0}, {0x22, 80}, {0x23, 20}, {0x24, 10}, {0x25, 10},
    {0x26, 0},    {0x27, 0x05}, {0x28, 0xBE}};

class AgeingThresholdTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    std::vector<uint8_t> image = Ds2760::default_eeprom_image();
    for (auto [a, v] : kPack) image.at(a - 0x20) = v;
    LoadImage(image);
    hh->set_battery_temperature_c(25.0);
    LoadGaugeAndPoll();
  }
};

TEST_F(AgeingThresholdTest, AgesOnlyAfterMoreThanTwentyNewCycles) {
  const struct {
    int32_t recorded_cycles;
    int32_t discharged_mah;  // 1400 mAh a cycle
    bool ages;
  } cases[] = {{10, 30 * 1400, false}, {10, 31 * 1400, true}, {30, 50 * 1400, false},
               {30, 51 * 1400, true},  {20, 30 * 1400, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.recorded_cycles << " recorded, " << c.discharged_mah);
    TearDown();
    SetUp();
    ASSERT_EQ(g_Driver.FullTable[2], 1300);
    g_Driver.CycleCount = c.recorded_cycles;
    g_Driver.LifetimeDischarge = c.discharged_mah;
    std::vector<int32_t> active_empty(g_Driver.ActiveEmptyTable, g_Driver.ActiveEmptyTable + 5);
    uint64_t copies = hh->eeprom_copies();
    ASSERT_EQ(Service(4), 1);
    EXPECT_EQ(g_Driver.FullTable[2] < 1300, c.ages);
    EXPECT_EQ(hh->eeprom_copies() - copies, c.ages ? 1u : 0u);
    EXPECT_EQ(std::vector<int32_t>(g_Driver.ActiveEmptyTable, g_Driver.ActiveEmptyTable + 5),
              active_empty)
        << "only the full curve ages";
  }
}

}  // namespace
}  // namespace vh::test
