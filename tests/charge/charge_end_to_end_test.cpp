// The whole driver on the virtual handheld, monitor thread and all: a full
// charge on external power, a discharge to the critical-charge suspend, and a
// hot battery.
#include <chrono>
#include <cstdio>

#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

class ChargeEndToEndTest : public HandheldTest {
 protected:
  // Runs in one-minute steps until `done`, at most `limit`, calling `each`
  // after every step.
  bool RunInSteps(const std::function<bool()>& done, Nanos limit,
                  const std::function<void()>& each = [] {}) {
    Nanos end = hh->now() + limit;
    while (hh->now() < end) {
      if (hh->run_until(done, seconds(60))) {
        each();
        return true;
      }
      each();
    }
    return done();
  }
  // Write Data to the monitor's accumulated-current register, which only the
  // full-charge calibration does, seen on the 1-Wire master's buffer.
  int CountAcrWrites() {
    int n = 0;
    uint32_t previous = 0;
    for (const auto& a : hh->bus().trace()) {
      if (!a.write || a.kernel_va != OneWireMaster::kKernelVa + 0x04) continue;
      if (previous == 0x6C && a.value == 0x10) ++n;
      previous = a.value;
    }
    hh->bus().clear_trace();
    return n;
  }
  // A battery warms or cools gradually; the gauge takes no jump above 20 degC.
  void RampTemperature(double from, double to) {
    double step = to > from ? 5.0 : -5.0;
    for (double t = from; (step > 0) ? t < to : t > to; t += step) {
      hh->set_battery_temperature_c(t);
      hh->run_for(seconds(10));
    }
    hh->set_battery_temperature_c(to);
  }
  uint32_t Percent() { return static_cast<uint32_t>(hh->page_int32(kPageBatteryPercent)); }
};

TEST_F(ChargeEndToEndTest, FullChargeFromTenPercentOnExternalPower) {
  hh->set_battery_soc(10, true);
  hh->set_external_power(true);
  LoadDriver();
  hh->bus().set_tracing(true);
  uint32_t highest_before_full = 0;
  bool full_seen = false;
  hh->observers.push_back([&] {
    if (hh->page_byte(kPageFullChargeDetected) == 1) full_seen = true;
    if (!full_seen) highest_before_full = std::max(highest_before_full, Percent());
  });
  int calibrations = 0;
  auto wall = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunInSteps([&] { return Percent() == 100; }, hours(6),
                         [&] { calibrations += CountAcrWrites(); }));
  double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  Nanos device = hh->now();
  std::printf("full charge from 10 %%: %.0f s of device time (%.2f h), %.2f s wall\n",
              static_cast<double>(device) / 1e9, static_cast<double>(device) / 3.6e12, wall_s);
  RecordProperty("device_seconds", std::to_string(device / 1000000000));

  EXPECT_EQ(hh->kernel().leds.sequence(1), (std::vector<std::string>{"fast", "slow", "on"}));
  EXPECT_EQ(hh->page_byte(kPageChargeLedSteady), 1);
  EXPECT_LE(highest_before_full, 99u) << "held at 99 until the charger finished";
  EXPECT_EQ(hh->charger().phase(), Charger::Phase::Done);
  EXPECT_GT(hh->cell().soc_percent(), 99.0);
  // The steady state that follows: no new cycle, no second calibration.
  hh->run_for(minutes(30));
  calibrations += CountAcrWrites();
  EXPECT_EQ(calibrations, 1);
  EXPECT_EQ(Percent(), 100u);
  EXPECT_EQ(hh->kernel().leds.observable(1), "on");
  EXPECT_EQ(g_Driver.ChargeCycleActive, 0);
  hh->observers.clear();  // they hold this body's locals
}

TEST_F(ChargeEndToEndTest, DischargeOnBatteryEndsInTheCriticalChargeSuspend) {
  hh->set_battery_soc(22, true);
  hh->set_load_ma(400);
  LoadDriver();
  ASSERT_TRUE(hh->run_until([&] { return Percent() > 0; }, seconds(30)));
  const Event* wless = hh->kernel().objects.find_event(u"WlessBattOnEvent");
  ASSERT_NE(wless, nullptr);
  ASSERT_TRUE(RunInSteps([&] { return hh->suspended(); }, hours(2)));
  EXPECT_EQ(hh->page_int32(kPageCriticalShutdown), 1);
  EXPECT_LE(hh->page_int32(kPageRemainingCharge), g_Driver.EmptyThreshold);
  EXPECT_EQ(hh->page_byte(kPageBatteryAboveCritical), 0);
  EXPECT_EQ(hh->page_int32(kPageWirelessPowerEnable), 0);
  EXPECT_EQ(wless->sets, 1u) << "once, and not on the first low-battery pass";
  EXPECT_EQ(hh->page_byte(kPageWirelessBatteryOk), 0);
  EXPECT_TRUE(hh->gpio().level(77));
  EXPECT_FALSE(hh->gpio().level(68));
  // It stays asleep until the world wakes it, drawing only its sleep current.
  EXPECT_DOUBLE_EQ(hh->cell().requested_current_ma(), -hh->charger().config().sleep_load_ma);
  hh->run_for(hours(1));
  EXPECT_TRUE(hh->suspended());
  EXPECT_EQ(hh->suspend_count(), 1u);
  // Woken on external power, the empty battery is charged instead.
  hh->set_external_power(true);
  hh->press_power_button();
  hh->run_for(seconds(30));
  EXPECT_FALSE(hh->suspended());
  EXPECT_EQ(hh->suspend_count(), 1u);
  EXPECT_TRUE(hh->gpio().level(65));
  EXPECT_TRUE(hh->charger().charging());
}

TEST_F(ChargeEndToEndTest, HotBatteryStopsChargingThenForcesASuspend) {
  hh->set_battery_soc(50, true);
  hh->set_external_power(true);
  LoadDriver();
  ASSERT_TRUE(hh->run_until([&] { return hh->charger().charging() && g_Driver.ChargeCycleActive == 1; },
                            seconds(60)));
  const Event* backup = nullptr;
  hh->call([] { CreateEventW(nullptr, FALSE, FALSE, L"BackupBatteryChargingTimeOver"); });
  backup = hh->kernel().objects.find_event(u"BackupBatteryChargingTimeOver");

  RampTemperature(25, 65);
  ASSERT_TRUE(hh->run_until([&] { return hh->page_byte(kPageOverTemperature) == 1; }, minutes(5)));
  hh->run_for(seconds(1));
  EXPECT_FALSE(hh->gpio().level(65));
  EXPECT_FALSE(hh->charger().charging());
  EXPECT_EQ(hh->kernel().leds.observable(1), "off");
  EXPECT_GE(backup->pulses, 1u);
  hh->run_for(minutes(2));
  EXPECT_FALSE(hh->suspended()) << "60-70 degC: no charging, but no suspend";
  EXPECT_FALSE(hh->charger().charging());

  hh->set_battery_temperature_c(75);
  ASSERT_TRUE(hh->run_until([&] { return hh->suspended(); }, minutes(5)));
  hh->run_for(minutes(30));
  EXPECT_TRUE(hh->suspended()) << "stays asleep until the world wakes it";
  EXPECT_EQ(hh->suspend_count(), 1u);
  EXPECT_FALSE(hh->charger().charging());

  // Cooled to 60 degC and woken: awake, but not charging until below 45 degC.
  hh->set_battery_temperature_c(60);
  hh->press_power_button();
  hh->run_for(minutes(1));
  EXPECT_FALSE(hh->suspended());
  EXPECT_FALSE(hh->charger().charging());
  RampTemperature(60, 40);
  ASSERT_TRUE(hh->run_until([&] { return hh->charger().charging(); }, minutes(1)));
  EXPECT_EQ(hh->page_byte(kPageOverTemperature), 0);
}

// After a stop for heat, unplugging and plugging the adapter back in at 50
// degC starts no charge; it starts once the battery is below 45 degC.
TEST_F(ChargeEndToEndTest, ReattachingPowerToAWarmBatteryWaitsUntilItHasCooled) {
  hh->set_battery_soc(50, true);
  hh->set_external_power(true);
  LoadDriver();
  ASSERT_TRUE(hh->run_until([&] { return hh->charger().charging(); }, seconds(60)));
  RampTemperature(25, 65);
  ASSERT_TRUE(hh->run_until([&] { return hh->page_byte(kPageOverTemperature) == 1; }, minutes(5)));
  RampTemperature(65, 50);
  hh->run_for(seconds(30));
  int raised = 0;
  hh->gpio().on_level_change.push_back([&](int pin, bool level) { raised += pin == 65 && level; });
  hh->set_external_power(false);
  hh->run_for(seconds(30));
  hh->set_external_power(true);
  hh->run_for(minutes(2));
  EXPECT_EQ(raised, 0) << "the charger line never rose at 50 degC";
  EXPECT_FALSE(hh->charger().charging());
  EXPECT_EQ(g_Driver.ChargeCycleActive, 0);
  RampTemperature(50, 40);
  ASSERT_TRUE(hh->run_until([&] { return hh->charger().charging(); }, minutes(1)));
  EXPECT_EQ(hh->page_byte(kPageOverTemperature), 0);
  hh->gpio().on_level_change.pop_back();
}

TEST_F(ChargeEndToEndTest, OptionPacksAsPowerSources) {
  const struct {
    int type;
    double charge_ma;  // 0 = the pack's power is not routed
    const char* led;
  } cases[] = {{3, 450, "fast"}, {2, 300, "off"}, {5, 0, "off"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    hh.reset();
    hh = std::make_unique<Handheld>(config);
    hh->set_battery_soc(30, true);
    hh->set_load_ma(200);
    hh->set_pack_type(c.type);
    hh->set_pack_power(true);
    LoadDriver();
    hh->run_for(seconds(30));
    EXPECT_EQ(hh->gpio().level(59), c.charge_ma > 0) << "the pack-supply line";
    EXPECT_EQ(hh->page_int32(kPagePackSupplyActive), c.charge_ma > 0 ? 1 : 0);
    if (c.charge_ma > 0) {
      EXPECT_DOUBLE_EQ(hh->cell().current_ma(), c.charge_ma) << "the pack feeds the load and charges";
    } else {
      EXPECT_DOUBLE_EQ(hh->cell().current_ma(), -200) << "the battery feeds the load";
    }
    EXPECT_EQ(hh->kernel().leds.observable(1), c.led);
    // Pack power gone: back on the battery, the indication off.
    hh->set_pack_power(false);
    hh->run_for(seconds(10));
    EXPECT_FALSE(hh->gpio().level(59));
    EXPECT_DOUBLE_EQ(hh->cell().current_ma(), -200);
    EXPECT_EQ(hh->kernel().leds.observable(1), "off");
    EXPECT_TRUE(hh->bus().stray_accesses().empty());
    hh->unload_driver();
  }
}

}  // namespace
}  // namespace vh::test
