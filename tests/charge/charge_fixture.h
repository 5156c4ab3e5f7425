// A loaded handheld on which the test, not the monitor thread, runs the charge
// logic: the monitor thread is stopped right after the load, and the page and
// the driver's record are given one plausible pass's worth of state. The
// charge operations then run on client threads, as a pass would run them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "charge/charge_cycle.h"
#include "charge/charge_led.h"
#include "charge/charge_supervision.h"
#include "charge/charger_enable.h"
#include "charge/power_source.h"
#include "gauge/gauge.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {

class ChargeTest : public HandheldTest {
 protected:
  static constexpr int kPin59 = 59, kPin65 = 65, kPin68 = 68, kPin73 = 73, kPin77 = 77;

  void SetUp() override {
    config.api16_ready = 0;  // the LED service is there from the start
    HandheldTest::SetUp();
    LoadDriver();
    hh->call([] {
      g_Driver.StopRequested = 1;
      SetEvent(g_Driver.BattIntEvent);
      WaitForSingleObject(g_Driver.MonitorThread, INFINITE);
    });
    SteadyPass();
  }

  // A battery at 60 % on its own, 25 degC, nothing charging.
  void SteadyPass() {
    g_Driver.PowerFlags = 0;
    g_Driver.EmptyThreshold = 300;
    g_Driver.ChargeSource = 0;
    g_Driver.ChargePathSelect = 0;
    g_Driver.ChargeEnable = 0;
    g_Driver.ChargeLedState = 0;
    g_Driver.ChargeCycleActive = 0;
    g_Driver.ChargeTimer = 0;
    g_Driver.ChargeTimedOut = 0;
    g_Driver.LearnMode = 0;
    g_Driver.Percent = 60;
    g_Driver.FullCapacity = 1400;
    g_Driver.DesignCapacity = 1400;
    g_Driver.StartupPass = 0;
    SetPage(kPageBatteryVoltage, 3800);
    SetPage(kPageBatteryCurrent, 100);
    SetPage(kPageRemainingCharge, 800);
    SetPage(kPageBatteryTemperature, 250);
    SetPage(kPageAcOnline, 0);
    SetPage(kPagePackPowerOnline, 0);
    SetPage(kPagePackSupplyActive, 0);
    SetPage(kPageBatteryPercent, 60);
    SetPage(kPageBatteryEmptyThreshold, 300);
    SetPage(kPageBatteryEmptyCapacity, 200);
    SetPage(kPageWirelessPowerEnable, 0);
    SetPage(kPageCriticalShutdown, 0);
    SetByte(kPageOverTemperature, 0);
    SetByte(kPageFullChargeDetected, 0);
    SetByte(kPageOptionPackType, 0);
    SetByte(kPageReserveLevel, 0);
    SetByte(kPageWirelessBatteryOk, 1);
    SetByte(kPageChargeLedSteady, 0);
    hh->cpn_gpio().write32(CpnGpio::kWireless, 0);
    hh->kernel().leds.clear_history();
  }

  template <typename F>
  auto Run(F fn) {
    return hh->call(fn);
  }

  void SetPage(uint32_t offset, int32_t v) { hh->set_page_field(offset, 4, static_cast<uint32_t>(v)); }
  void SetByte(uint32_t offset, uint8_t v) { hh->set_page_field(offset, 1, v); }
  int32_t Page(uint32_t offset) { return hh->page_int32(offset); }
  uint8_t Byte(uint32_t offset) { return hh->page_byte(offset); }

  // The board's inputs in the companion GPIO data register.
  void SetAcInput(bool on) { hh->cpn_gpio().drive_input(CpnGpio::kData, CpnGpio::kAcPresentBit, on); }
  void SetChargingInput(bool on) {
    hh->cpn_gpio().drive_input(CpnGpio::kData, CpnGpio::kChargingBit, on);
  }
  bool Line(int pin) { return hh->gpio().level(pin); }
  // Sets output latches as earlier code would have left them.
  void PresetLines(std::initializer_list<std::pair<int, bool>> lines) {
    for (auto [pin, level] : lines) hh->gpio().preset_latch(pin, level);
  }

  // The LED settings accepted since the fixture's pass began: (LED, observable).
  std::vector<std::pair<uint32_t, std::string>> LedCalls() {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const auto& c : hh->kernel().leds.history()) {
      out.emplace_back(c.led, NotificationLeds::observable(c.state));
    }
    return out;
  }

  // Runs `fn` on a client thread that a suspend may freeze. Returns whether
  // the system suspended; a suspended system is woken with the power button
  // so that the call can finish.
  bool RunAllowingSuspend(std::function<void()> fn) {
    bool done = false;
    uint64_t before = hh->suspend_count();
    hh->kernel().sched.spawn("client", [&] {
      fn();
      done = true;
    });
    hh->run_until([&] { return done || hh->suspended(); }, seconds(10));
    bool suspended = hh->suspend_count() != before;
    if (hh->suspended()) hh->press_power_button();
    EXPECT_TRUE(hh->run_until([&] { return done; }, seconds(10))) << "the call never finished";
    return suspended;
  }

  // Holds a named event open, as a component waiting on it would, so that
  // the driver's pulses can be counted.
  const Event* HoldEvent(const char16_t* name) {
    hh->call([name] { CreateEventW(nullptr, FALSE, FALSE, reinterpret_cast<LPCWSTR>(name)); });
    return hh->kernel().objects.find_event(name);
  }
  uint64_t Sets(const char16_t* name) {
    const Event* e = hh->kernel().objects.find_event(name);
    return e ? e->sets : 0;
  }
};

}  // namespace vh::test
