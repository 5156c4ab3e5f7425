// Every pass with a good reading publishes the gauge's figures in the page,
// over whatever the page held, each in its own field.
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

using CapacityFiguresTest = ChargeTest;

TEST_F(CapacityFiguresTest, APassPublishesEveryFigureOverStaleValues) {
  const struct {
    const char* name;
    uint32_t offset;
    int width;
    int32_t* field;
    int32_t value;
  } figures[] = {
      {"FullCapacity", kPageBatteryFullCapacity, 4, &g_Driver.FullCapacity, 1371},
      {"ChargerEnabled", kPageChargerEnabled, 4, &g_Driver.ChargeEnable, 1},
      {"ChargeAboveEmpty", kPageBatteryChargeAboveEmpty, 4, &g_Driver.RemainingAboveEmpty, 612},
      {"ActiveEmptyCapacity", kPageBatteryActiveEmptyCapacity, 4, &g_Driver.ActiveEmptyCapacity, 87},
      {"SenseScale", kPageBatterySenseScale, 4, &g_Driver.SenseScale, 25},
      {"LifetimeDischarge", kPageBatteryLifetimeDischarge, 4, &g_Driver.LifetimeDischarge, 45678},
      {"CycleCount", kPageBatteryCycleCount, 4, &g_Driver.CycleCount, 33},
      {"DesignCapacity", kPageBatteryDesignCapacity, 4, &g_Driver.DesignCapacity, 1450},
      {"LearnMode", kPageBatteryLearnMode, 1, &g_Driver.LearnMode, 2},
  };
  for (const auto& f : figures) *f.field = f.value;
  for (const auto& f : figures) hh->set_page_field(f.offset, f.width, f.width == 1 ? 0xEE : 0xEEEEEEEE);
  ASSERT_EQ(Run([] { return EvaluatePolledReading(); }), 1);
  for (const auto& f : figures) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(static_cast<int32_t>(hh->page_field(f.offset, f.width)), f.value);
  }
}

}  // namespace
}  // namespace vh::test
