// The first measurement after the load is taken as it comes, however far it
// is from the load values that the spike filters start from (10.0 degC and
// 1600 mAh): there is no earlier reading for it to be a spike against.
#include <cstdlib>

#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

using FirstReadingTest = HandheldTest;

TEST_F(FirstReadingTest, TheFirstPassPublishesTheBatteryTemperatureAsMeasured) {
  for (double celsius : {-5.0, 0.0, 9.5, 10.0, 30.0, 35.0, 45.0}) {
    SCOPED_TRACE(celsius);
    TearDown();
    SetUp();
    hh->set_battery_temperature_c(celsius);
    LoadDriver();
    hh->run_for(seconds(1));
    int32_t published = hh->page_int32(kPageBatteryTemperature);
    EXPECT_LE(std::abs(published - static_cast<int32_t>(celsius * 10)), 2) << published;
  }
}

}  // namespace
}  // namespace vh::test
