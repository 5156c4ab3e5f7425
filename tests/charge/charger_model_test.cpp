// The charger and power path of the virtual handheld, without the driver:
// the world sets the supply, the test drives the lines as software would.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/handheld.h"

namespace vh {
namespace {

class ChargerModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GPIO 64-84 outputs for the charger's lines, as initialisation makes them.
    hh.gpio().write32(0x14, (1u << 1) | (1u << 4) | (1u << 9) | (1u << 13));
    hh.set_battery_soc(30, true);
  }
  void Drive(int pin, bool high) {
    uint32_t bank = static_cast<uint32_t>(pin / 32) * 4;
    hh.gpio().write32((high ? 0x18 : 0x24) + bank, 1u << (pin % 32));
  }
  bool ChargingBit() { return hh.cpn_gpio().input(CpnGpio::kData, CpnGpio::kChargingBit); }
  Charger& charger() { return hh.charger(); }

  Handheld hh;
};

TEST_F(ChargerModelTest, TheLoadComesFromWhicheverSupplyIsThere) {
  hh.set_load_ma(250);
  EXPECT_DOUBLE_EQ(hh.cell().current_ma(), -250) << "battery alone";
  hh.set_external_power(true);
  EXPECT_DOUBLE_EQ(hh.cell().current_ma(), 0) << "charger disabled: the adapter feeds the load";
  EXPECT_FALSE(ChargingBit());
  Drive(65, true);
  EXPECT_GT(hh.cell().current_ma(), 0);
  EXPECT_TRUE(ChargingBit());
  hh.set_external_power(false);
  EXPECT_DOUBLE_EQ(hh.cell().current_ma(), -250);
  EXPECT_FALSE(ChargingBit()) << "no supply, no charging";
  EXPECT_EQ(charger().phase(), Charger::Phase::Off);
  charger().set_asleep(true);
  EXPECT_DOUBLE_EQ(hh.cell().current_ma(), -charger().config().sleep_load_ma);
  charger().set_asleep(false);
  EXPECT_DOUBLE_EQ(hh.cell().current_ma(), -250);
}

TEST_F(ChargerModelTest, PackPowerReachesTheSystemOnlyThroughGpio59) {
  hh.gpio().write32(0x10, 1u << 27);  // the platform's plain output
  Drive(65, true);
  hh.set_load_ma(200);
  hh.set_pack_power(true);
  EXPECT_EQ(hh.page_int32(0x84), 1) << "PackPowerOnline, as the pack driver writes it";
  EXPECT_DOUBLE_EQ(hh.cell().current_ma(), -200) << "line low: the pack's power is not routed";
  Drive(59, true);
  EXPECT_TRUE(charger().supply_present());
  EXPECT_GT(hh.cell().current_ma(), 0);
  hh.set_pack_power(false);
  EXPECT_EQ(hh.page_int32(0x84), 0);
  EXPECT_DOUBLE_EQ(hh.cell().current_ma(), -200);
}

TEST_F(ChargerModelTest, ChargePathLinesSelectTheCurrent) {
  const struct {
    bool l68, l73, l77;
    double ma;
  } cases[] = {{true, true, true, 1000}, {true, false, false, 1000}, {false, true, true, 700},
               {false, true, false, 700}, {false, false, true, 450}, {false, false, false, 300}};
  hh.set_external_power(true);
  Drive(65, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.l68 << c.l73 << c.l77);
    Drive(68, c.l68);
    Drive(73, c.l73);
    Drive(77, c.l77);
    EXPECT_EQ(charger().phase(), Charger::Phase::ConstantCurrent);
    EXPECT_DOUBLE_EQ(hh.cell().current_ma(), c.ma);
  }
}

TEST_F(ChargerModelTest, ConstantCurrentThenConstantVoltageThenDone) {
  hh.set_battery_soc(80, true);
  hh.set_external_power(true);
  Drive(73, true);
  Drive(65, true);
  bool saw_cv = false;
  double last_cv_ma = 1e9;
  double max_mv = 0;
  for (int i = 0; i < 4 * 3600 && charger().phase() != Charger::Phase::Done; ++i) {
    hh.run_for(seconds(1));
    max_mv = std::max(max_mv, hh.cell().terminal_mv());
    if (charger().phase() == Charger::Phase::ConstantVoltage) {
      EXPECT_FALSE(!saw_cv && last_cv_ma < 1e9);
      saw_cv = true;
      EXPECT_LE(hh.cell().current_ma(), last_cv_ma + 1e-9) << "the current tapers";
      last_cv_ma = hh.cell().current_ma();
      EXPECT_TRUE(ChargingBit());
    }
  }
  ASSERT_EQ(charger().phase(), Charger::Phase::Done);
  EXPECT_TRUE(saw_cv);
  EXPECT_LE(max_mv, 4201.0) << "regulated at the full voltage, sampled every tick";
  EXPECT_LT(last_cv_ma, 110.0) << "terminated near the termination current";
  EXPECT_FALSE(ChargingBit());
  EXPECT_DOUBLE_EQ(hh.cell().current_ma(), 0);
  EXPECT_GT(hh.cell().soc_percent(), 99.0);
  EXPECT_EQ(charger().terminations(), 1u);
  // Done stays done while the cell stays full on the adapter.
  hh.run_for(seconds(3600));
  EXPECT_EQ(charger().phase(), Charger::Phase::Done);
  // A cell drawn below the recharge voltage gets a new charge.
  hh.set_battery_soc(70, true);
  hh.run_for(Charger::kRechargeCheck);
  EXPECT_TRUE(charger().charging());
}

TEST_F(ChargerModelTest, DisablingEndsTheChargeAndReenablingStartsAFreshOne) {
  hh.set_external_power(true);
  Drive(65, true);
  ASSERT_TRUE(charger().charging());
  Drive(65, false);
  EXPECT_EQ(charger().phase(), Charger::Phase::Off);
  EXPECT_FALSE(ChargingBit());
  EXPECT_DOUBLE_EQ(hh.cell().current_ma(), 0);
  Drive(65, true);
  EXPECT_TRUE(charger().charging());
}

TEST_F(ChargerModelTest, ExternalPowerDrivesTheInterruptingInput) {
  hh.set_external_power(true);
  EXPECT_TRUE(hh.cpn_gpio().input(CpnGpio::kData, CpnGpio::kAcPresentBit));
  EXPECT_TRUE(hh.external_power());
  hh.set_external_power(false);
  EXPECT_FALSE(hh.cpn_gpio().input(CpnGpio::kData, CpnGpio::kAcPresentBit));
}

TEST_F(ChargerModelTest, NonsenseFromTheWorldIsAClearError) {
  EXPECT_THROW(hh.set_pack_type(256), std::invalid_argument);
  EXPECT_THROW(hh.set_pack_type(-1), std::invalid_argument);
  EXPECT_THROW(hh.set_load_ma(std::nan("")), std::invalid_argument);
  Charger::Config bad;
  bad.tick = 0;
  EXPECT_THROW(charger().configure(bad), std::invalid_argument);
  bad = Charger::Config{};
  bad.path73_ma = -5;
  EXPECT_THROW(charger().configure(bad), std::invalid_argument);
  hh.set_pack_type(3);
  EXPECT_EQ(hh.page_byte(0x80D), 3);
}

}  // namespace
}  // namespace vh
