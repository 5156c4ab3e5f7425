// The temperature's spike filter at the edges of its window: a change of
// exactly 20.0 degC from the last accepted reading, up or down, is taken; one
// step of the converter further is held back as a spike.
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

// Exact converters: the edges are one converter step wide.
class SpikeFilterEdgesTest : public HandheldTest {
 protected:
  void SetUp() override {
    config.adc_ideal = true;
    HandheldTest::SetUp();
  }
};

TEST_F(SpikeFilterEdgesTest, AChangeOfExactlyTheWindowIsTakenOneStepMoreIsNot) {
  const struct {
    double from_c, to_c;
    int32_t published;  // tenths of a degree after the next pass
  } cases[] = {{30.0, 10.0, 100}, {30.0, 9.875, 300}, {12.0, 32.0, 320}, {12.0, 32.125, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from_c << " -> " << c.to_c);
    TearDown();
    SetUp();
    hh->set_battery_temperature_c(c.from_c);
    LoadDriver();
    hh->run_for(seconds(1));
    ASSERT_EQ(hh->page_int32(kPageBatteryTemperature), static_cast<int32_t>(c.from_c * 10));
    hh->set_battery_temperature_c(c.to_c);
    hh->run_for(seconds(5));
    EXPECT_EQ(hh->page_int32(kPageBatteryTemperature), c.published);
  }
}

}  // namespace
}  // namespace vh::test
