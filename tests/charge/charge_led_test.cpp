// The charge indicator on the notification LEDs, and the charger-enable line.
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

using ChargeLedTest = ChargeTest;

// One ChargeLedState with the LED calls it must cause, in order, as pairs of LED number and
// visible setting.
struct LedCase {
  int32_t state;
  std::vector<std::pair<uint32_t, std::string>> calls;
  uint8_t steady_after;  // ChargeLedSteady, starting from 7
};

TEST_F(ChargeLedTest, EachStateMakesItsSettingsAndMarksSteadyOnlyForState3) {
  const LedCase cases[] = {
      {0, {{1, "off"}}, 0},
      {1, {{1, "fast"}}, 0},
      {2, {{1, "slow"}}, 0},
      {3, {{1, "on"}}, 1},
      {4, {{2, "off"}, {3, "off"}}, 7},  // exactly two calls; LED 1 untouched
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    hh->kernel().leds.clear_history();
    // 7 is neither of the values an update writes, so finding it afterwards, as for state 4,
    // proves that the mark was not written.
    SetByte(kPageChargeLedSteady, 7);
    g_Driver.ChargeLedState = c.state;
    EXPECT_EQ(Run([] { return UpdateChargeLed(); }), 0);
    EXPECT_EQ(LedCalls(), c.calls);
    EXPECT_EQ(Byte(kPageChargeLedSteady), c.steady_after);
    EXPECT_EQ(g_Driver.ChargeLedState, c.state) << "the state itself is not changed";
  }
}

// Times are in microseconds: state 1 is lit for 0.2 s of every 0.5 s, state 2 for 0.5 s of every 1
// s.
TEST_F(ChargeLedTest, BlinkTimesAreThoseOfTheSettingsRecord) {
  g_Driver.ChargeLedState = 1;
  Run([] { return UpdateChargeLed(); });
  EXPECT_EQ(hh->kernel().leds.state(1).total_cycle_us, 500000);
  EXPECT_EQ(hh->kernel().leds.state(1).on_time_us, 200000);
  g_Driver.ChargeLedState = 2;
  Run([] { return UpdateChargeLed(); });
  EXPECT_EQ(hh->kernel().leds.state(1).total_cycle_us, 1000000);
  EXPECT_EQ(hh->kernel().leds.state(1).on_time_us, 500000);
}

TEST_F(ChargeLedTest, SteadyMarkFollowsLed1FromOnToOff) {
  g_Driver.ChargeLedState = 3;
  Run([] { return UpdateChargeLed(); });
  EXPECT_EQ(Byte(kPageChargeLedSteady), 1);
  g_Driver.ChargeLedState = 0;
  Run([] { return UpdateChargeLed(); });
  EXPECT_EQ(Byte(kPageChargeLedSteady), 0);
  EXPECT_EQ(hh->kernel().leds.sequence(1), (std::vector<std::string>{"on", "off"}));
}

// A dropped update leaves the steady mark alone too, so the mark never claims a light that was not
// set. ChargeLedState keeps the 3, which is why the second update needs no new request.
TEST_F(ChargeLedTest, UpdatesBeforeTheLedServiceIsReadyAreDroppedUntilTheNextOne) {
  hh->set_led_service_ready_at(hh->now() + seconds(2));
  SetByte(kPageChargeLedSteady, 0);
  std::string before = hh->kernel().leds.observable(1);
  g_Driver.ChargeLedState = 3;
  Run([] { return UpdateChargeLed(); });
  EXPECT_TRUE(LedCalls().empty()) << "no call at all while API set 16 is not ready";
  EXPECT_EQ(Byte(kPageChargeLedSteady), 0);
  EXPECT_EQ(hh->kernel().leds.observable(1), before);
  hh->run_for(seconds(3));
  Run([] { return UpdateChargeLed(); });
  EXPECT_EQ(hh->kernel().leds.observable(1), "on");
  EXPECT_EQ(Byte(kPageChargeLedSteady), 1);
}

// Only exactly 1 raises the line; 2 and -1 lower it like 0. The repeated 1 at the end checks that
// the store is made even when the level is already right.
TEST_F(ChargeLedTest, ChargerEnableLineIsHighOnlyForOneAndWrittenEveryTime) {
  const struct {
    int32_t enable;
    bool high;
  } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}, {1, true}, {1, true}};
  hh->bus().set_tracing(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enable);
    hh->bus().clear_trace();
    g_Driver.ChargeEnable = c.enable;
    Run([] { return DriveChargerEnable(); });
    EXPECT_EQ(Line(kPin65), c.high);
    int writes = 0;
    for (const auto& a : hh->bus().trace()) {
      // Raising and lowering go to two different registers, each taking a mask of the pins to
      // change. Pin 65 is bit 1 of the third group of 32 (65 - 64 = 1), hence the value 0x2.
      uint32_t reg = c.high ? Handheld::kGpioVa + 0x20 : Handheld::kGpioVa + 0x2C;
      if (a.write && a.kernel_va == reg && a.value == 0x2u) ++writes;
    }
    EXPECT_EQ(writes, 1) << "one store of bit 1, changed or not";
  }
}

// 49 gives state 1 and 50 gives state 2. When the battery is too hot the function leaves the state
// as it was, whatever the percentage.
TEST_F(ChargeLedTest, SetChargeLedByPercentSplitsAt50AndRespectsOverTemperature) {
  const struct {
    int32_t percent;
    uint8_t over_temperature;
    int32_t state;
  } cases[] = {{49, 0, 1}, {50, 0, 2}, {0, 0, 1}, {100, 0, 2}, {49, 1, 9}, {80, 1, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    g_Driver.Percent = c.percent;
    // 9 is not a state the function chooses, so a 9 left over shows that it wrote nothing.
    g_Driver.ChargeLedState = 9;
    SetByte(kPageOverTemperature, c.over_temperature);
    hh->kernel().leds.clear_history();
    Run([] { return SetChargeLedByPercent(); });
    EXPECT_EQ(g_Driver.ChargeLedState, c.state);
    EXPECT_TRUE(LedCalls().empty()) << "the LED shows it only at the next update";
  }
}

}  // namespace
}  // namespace vh::test
