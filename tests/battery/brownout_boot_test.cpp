// A battery that can no longer carry the system: the handheld loses its power
// and boots again on the adapter, the driver loaded afresh.
#include <gtest/gtest.h>

#include "driver/battmgr.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

class BrownoutTest : public HandheldTest {
 protected:
  void SetUp() override {
    HandheldTest::SetUp();
    // The gauge out of step: the monitor's counter still says 80 %, so the
    // driver sees no reason to protect the cell.
    hh->set_battery_soc(2, false);
    hh->set_load_ma(400);
  }
  // Runs until the system loses its power.
  void RunToBrownout() { ASSERT_TRUE(hh->run_until([this] { return !hh->powered(); }, hours(2))); }
};

TEST_F(BrownoutTest, UnderLoadTheVoltageFallsToTheBrownoutAndNothingRunsAfter) {
  LoadDriver();
  hh->run_for(seconds(30));
  EXPECT_GT(hh->page_int32(kPageBatteryVoltage), 0);
  hh->bus().set_tracing(true);
  RunToBrownout();
  EXPECT_EQ(hh->brownouts(), 1u);
  EXPECT_LT(hh->cell().soc_percent(), 0) << "past the rated empty point";
  size_t accesses = hh->bus().trace().size();
  hh->run_for(hours(1));
  EXPECT_EQ(hh->bus().trace().size(), accesses) << "nothing runs without power";
  for (uint8_t b : hh->page().bytes()) ASSERT_EQ(b, 0) << "the page is gone, its signature too";
  EXPECT_EQ(hh->boots(), 1u);
  EXPECT_THROW(hh->call([] { return SPI_Open(1, 0, 0); }), std::runtime_error) << "no client call runs either";
  EXPECT_NEAR(hh->cell().current_ma(), -hh->charger().config().off_load_ma, 1e-9);
}

TEST_F(BrownoutTest, TheAdapterBootsTheSystemAndTheDriverLoadsAfresh) {
  LoadDriver();
  hh->insert_card();
  hh->run_for(seconds(30));
  ASSERT_TRUE(hh->sd_driver_loaded());
  RunToBrownout();
  EXPECT_FALSE(hh->sd_driver_loaded()) << "the card's block driver went with the power";
  hh->run_for(minutes(10));
  hh->set_external_power(true);
  hh->run_for(seconds(60));
  EXPECT_TRUE(hh->powered());
  EXPECT_EQ(hh->boots(), 2u);
  EXPECT_TRUE(hh->driver_loaded());
  EXPECT_EQ(hh->page_field(SharedPage::kSignatureOffset, 4), SharedPage::kSignature);
  EXPECT_EQ(hh->page_int32(kPageAcOnline), 1) << "the fresh driver sees the adapter";
  EXPECT_TRUE(hh->charger().charging());
  EXPECT_TRUE(hh->sd_driver_loaded()) << "the fresh driver finds the card";
  EXPECT_EQ(hh->sd_driver_loads(), 2u);
  hh->run_for(hours(1));
  EXPECT_EQ(hh->brownouts(), 1u);
}

TEST_F(BrownoutTest, AnAdapterTooSmallForTheLoadBrownsOutAndBootsOnlyWhenPluggedAgain) {
  hh->set_adapter_limit_ma(300);  // 100 mA short of the load
  hh->set_external_power(true);
  LoadDriver();
  RunToBrownout();
  hh->run_for(minutes(10));
  EXPECT_FALSE(hh->powered()) << "the adapter that was there at the loss does not boot it";
  EXPECT_GE(hh->cell().current_ma(), 0) << "off, the adapter carries what the system still draws";
  auto replug = [this] {
    hh->set_external_power(false);
    hh->run_for(seconds(1));
    hh->set_external_power(true);
    hh->run_for(seconds(30));
  };
  replug();
  EXPECT_EQ(hh->boots(), 2u);
  EXPECT_EQ(hh->brownouts(), 2u) << "booted on a flat cell that must still add 100 mA: lost again";
  hh->set_load_ma(200);
  replug();
  EXPECT_EQ(hh->boots(), 3u);
  EXPECT_TRUE(hh->powered()) << "a load the adapter carries keeps the system up";
  EXPECT_TRUE(hh->driver_loaded());
}

TEST_F(BrownoutTest, ABrownoutVoltageOfZeroNeverBrownsOut) {
  hh->set_brownout_mv(0);
  LoadDriver();
  hh->run_for(hours(2));
  EXPECT_TRUE(hh->powered());
  EXPECT_THROW(hh->set_brownout_mv(-1), std::invalid_argument);
}

}  // namespace
}  // namespace vh::test
