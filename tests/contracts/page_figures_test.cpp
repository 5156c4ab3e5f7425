// What a reader of the shared page finds after a pass: the percentage agrees
// with the figures the same pass published beside it (the remaining charge
// measured above the empty threshold, over the full capacity above it, the
// quotient truncated and limited), whatever the charge, the reserve level the
// platform asks for and the temperature.
#include <cstdint>

#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

struct FiguresCase {
  double soc;
  uint8_t reserve_level;
  double temperature_c;
};

const FiguresCase kFigures[] = {
    {60, 0, 25}, {60, 3, 25}, {60, 5, 25}, {30, 5, 25}, {90, 2, 25},
    {28, 3, 25}, {45, 4, 5},  {75, 1, 40}, {97, 5, 25}, {99.5, 0, 25},
};

class PageFiguresTest : public ContractTest, public ::testing::WithParamInterface<FiguresCase> {
 protected:
  void SetUp() override {
    config.adc_ideal = true;
    ContractTest::SetUp();
  }
};

int32_t PercentOf(int32_t remaining, int32_t empty, int32_t full) {
  int32_t p = ((remaining - empty) * 100) / (full - empty);
  if (p < 1) return 0;
  if (p > 100) return 99;
  return p;
}

TEST_P(PageFiguresTest, PercentIsChargeAboveThresholdOverFull) {
  const FiguresCase& c = GetParam();
  hh->set_battery_temperature_c(c.temperature_c);
  hh->set_battery_soc(c.soc, true);
  hh->set_page_field(At("ReserveLevel"), 1, c.reserve_level);
  StartMonitor();
  // The threshold rests on the empty capacity the previous pass published.
  for (int pass = 0; pass < 3; ++pass) {
    hh->run_for(seconds(5));
    RunUntilIdle(seconds(6));
  }
  const int32_t remaining = hh->page_int32(At("RemainingCharge"));
  const int32_t threshold = hh->page_int32(At("BatteryEmptyThreshold"));
  const int32_t full = hh->page_int32(At("BatteryFullCapacity"));
  const int32_t empty = hh->page_int32(At("BatteryEmptyCapacity"));
  SCOPED_TRACE(testing::Message() << "remaining " << remaining << " threshold " << threshold
                                  << " full " << full << " empty " << empty);
  ASSERT_GT(full, threshold);
  EXPECT_EQ(empty + 48 * c.reserve_level + 58, threshold) << "the reserve lifts the threshold";
  EXPECT_EQ(PercentOf(remaining, threshold, full), hh->page_int32(At("BatteryPercent")));
}

INSTANTIATE_TEST_SUITE_P(States, PageFiguresTest, ::testing::ValuesIn(kFigures),
                         [](const ::testing::TestParamInfo<FiguresCase>& info) {
                           return "Soc" + std::to_string(static_cast<int>(info.param.soc)) +
                                  "Reserve" + std::to_string(info.param.reserve_level) + "At" +
                                  std::to_string(static_cast<int>(info.param.temperature_c)) + "C";
                         });

}  // namespace
}  // namespace vh::test
