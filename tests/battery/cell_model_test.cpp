// The Li-ion cell alone: usable capacity over temperature and rate, the
// voltage curve down to the deep-discharge tail, and ageing.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/hw/battery/li_ion_cell.h"
#include "platform/kernel/scheduler.h"

namespace vh {
namespace {

class CellModelTest : public ::testing::Test {
 protected:
  // mAh the cell gives from full until its terminal voltage falls below
  // 3.0 V at a constant discharge current.
  double DeliveredToCutoff(double temperature_c, double ma) {
    LiIonCell c(sched);
    c.set_temperature_c(temperature_c);
    c.set_soc_percent(100);
    c.set_current_ma(-ma);
    double start = c.charge_mah();
    Nanos t = c.time_until_terminal_below(3000);
    sched.run_for(t);
    EXPECT_NEAR(c.terminal_mv(), 3000, 1.0);
    return start - c.charge_mah();
  }
  Scheduler sched;
};

TEST_F(CellModelTest, ColdAndHighRatesLeaveLessToDraw) {
  double warm = DeliveredToCutoff(25, 140);
  EXPECT_NEAR(warm / 1400, 1.0, 0.04) << "a slow warm discharge gives about the rated capacity";
  const struct {
    double c, ma, low, high;  // fraction of the warm, slow figure
  } cases[] = {{10, 140, 0.89, 0.95}, {0, 140, 0.81, 0.87}, {-10, 140, 0.62, 0.72},
               {-20, 140, 0.40, 0.52}, {25, 1400, 0.90, 0.97}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.c << " degC, " << k.ma << " mA");
    double f = DeliveredToCutoff(k.c, k.ma) / warm;
    EXPECT_GT(f, k.low);
    EXPECT_LT(f, k.high);
  }
}

TEST_F(CellModelTest, StrandedChargeComesBackWhenWarm) {
  LiIonCell c(sched);
  c.set_soc_percent(20);
  double warm_mv = c.ocv_mv();
  c.set_temperature_c(0);
  EXPECT_LT(c.ocv_mv(), warm_mv - 30) << "in the cold the same charge stands lower on the curve";
  c.set_temperature_c(25);
  EXPECT_DOUBLE_EQ(c.ocv_mv(), warm_mv);
}

TEST_F(CellModelTest, CurveRunsDownToTheProtection) {
  const struct {
    double soc, mv;
  } points[] = {{100, 4185}, {0, 3400}, {-3, LiIonCell::kEmptyOcvMv}, {-5, 2500}, {-9, 2500}};
  for (const auto& p : points) EXPECT_DOUBLE_EQ(LiIonCell::ocv_mv_at(p.soc), p.mv) << p.soc;
  LiIonCell c(sched);
  c.set_soc_percent(-4);
  EXPECT_LT(c.ocv_mv(), 3000) << "a deep-discharged cell exists";
  c.set_current_ma(-100);
  sched.run_for(hours(2));
  EXPECT_DOUBLE_EQ(c.current_ma(), 0) << "the protection opens at 2.5 V";
  EXPECT_DOUBLE_EQ(c.ocv_mv(), 2500);
  c.set_current_ma(140);
  EXPECT_DOUBLE_EQ(c.current_ma(), 140) << "but it takes charge";
}

TEST_F(CellModelTest, FiveHundredCyclesAtRoomTemperatureLeaveEightyPercent) {
  LiIonCell c(sched);
  c.set_age_cycles(500);
  EXPECT_NEAR(c.capacity_mah(), 0.80 * 1400, 1e-9);
  EXPECT_NEAR(c.internal_resistance_ohm(), LiIonCell::kResistanceAt25COhm * 1.6, 1e-9);
  EXPECT_DOUBLE_EQ(c.cycles(), 500);
}

// Real cycling: a full discharge and charge is one equivalent cycle, and the
// same cycling ages a hot cell about twice as fast for every 10 degC.
TEST_F(CellModelTest, CyclingFadesTheCapacityFasterWhenHot) {
  auto fade_after_cycles = [this](double temperature_c) {
    Scheduler s;
    LiIonCell c(s);
    c.set_ageing({.calendar_fade_per_sqrt_year = 0.0});
    c.set_temperature_c(temperature_c);
    c.set_soc_percent(0);
    for (int i = 0; i < 10; ++i) {
      c.set_current_ma(1400);
      s.run_for(hours(1));
      c.set_current_ma(-1400);
      s.run_for(c.charge_mah() / 1400 * 3600 * kNanosPerSecond);
    }
    EXPECT_NEAR(c.cycles(), 10, 0.6);
    return c.fade();
  };
  double room = fade_after_cycles(25);
  EXPECT_NEAR(room, 10 * 0.20 / 500, 0.0003);
  EXPECT_NEAR(fade_after_cycles(35) / room, 2.0, 0.1);
  EXPECT_NEAR(fade_after_cycles(45) / room, 4.0, 0.3);
}

TEST_F(CellModelTest, CalendarFadeGrowsWithTheSquareRootOfTime) {
  LiIonCell c(sched);
  c.set_soc_percent(50);
  sched.run_for(hours(24 * 365));
  EXPECT_NEAR(c.fade(), 0.03, 0.001) << "a year at half charge and 25 degC";
  EXPECT_NEAR(c.cycles(), 0, 1e-12);
  sched.run_for(hours(24 * 365 * 3));
  EXPECT_NEAR(c.fade(), 0.06, 0.002) << "four years: twice the first year's loss";
}

TEST_F(CellModelTest, NonsenseLeavesTheCellAsItIs) {
  LiIonCell c(sched);
  c.set_age_cycles(-1);
  c.set_age_cycles(NAN);
  c.set_temperature_c(INFINITY);
  c.set_current_ma(NAN);
  EXPECT_DOUBLE_EQ(c.capacity_mah(), 1400);
  EXPECT_DOUBLE_EQ(c.temperature_c(), 25);
  EXPECT_DOUBLE_EQ(c.current_ma(), 0);
  EXPECT_EQ(c.time_until_terminal_below(3000), -1) << "at rest, above the voltage: never";
}

}  // namespace
}  // namespace vh
