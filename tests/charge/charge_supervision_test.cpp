// Charge supervision: cut-off thresholds, the wireless switch-off at low
// battery, temperature protection, the critical-charge suspend.
#include "platform/kernel/nled_query.h"
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class SupervisionTest : public ChargeTest {
 protected:
  void Supervise() { Run([] { SuperviseCharge(); }); }
  bool SuperviseAllowingSuspend() {
    return RunAllowingSuspend([] { SuperviseCharge(); });
  }
  bool LowBatteryLedsShown() {
    auto calls = LedCalls();
    return std::count(calls.begin(), calls.end(), std::make_pair(2u, std::string("off"))) == 1 &&
           std::count(calls.begin(), calls.end(), std::make_pair(3u, std::string("off"))) == 1;
  }
};

TEST_F(SupervisionTest, CutOffThresholdsOnBothSources) {
  const struct {
    bool ac;
    int32_t remaining;
    int32_t mv;
    uint8_t above;
  } cases[] = {
      {true, 100, 4100, 0}, {true, 101, 3701, 1}, {true, 101, 3700, 0},
      {false, 302, 3800, 0}, {false, 303, 3601, 1}, {false, 303, 3600, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.ac ? "ac " : "battery ") << c.remaining << " mAh "
                                    << c.mv << " mV");
    SteadyPass();
    g_Driver.EmptyThreshold = 90;  // no critical-charge suspend in these rows
    SetPage(kPageBatteryEmptyThreshold, 300);
    SetPage(kPageAcOnline, c.ac);
    SetAcInput(c.ac);
    SetPage(kPageRemainingCharge, c.remaining);
    SetPage(kPageBatteryVoltage, c.mv);
    SetByte(kPageBatteryAboveCritical, 7);
    Supervise();
    EXPECT_EQ(Byte(kPageBatteryAboveCritical), c.above);
    EXPECT_EQ(LowBatteryLedsShown(), c.above == 0) << "below the cut-off: LEDs 2 and 3 off";
  }
}

TEST_F(SupervisionTest, WirelessSwitchOffAtLowBatteryAndTheFirstPassRule) {
  const Event* main_timeout = HoldEvent(u"MainBatteryChargingTimeOver");
  ASSERT_NE(main_timeout, nullptr);
  // 15 % is still good enough.
  SetPage(kPageBatteryPercent, 15);
  SetByte(kPageWirelessBatteryOk, 0);
  Supervise();
  EXPECT_EQ(Byte(kPageWirelessBatteryOk), 1);
  EXPECT_EQ(main_timeout->pulses, 0u);

  // 14 %, the monitor's start-up pass: the module goes off, nobody is told yet.
  SetPage(kPageBatteryPercent, 14);
  hh->cpn_gpio().write32(CpnGpio::kWireless, 0x8 | 0x1);
  SetPage(kPageWirelessPowerEnable, 1);
  g_Driver.StartupPass = 1;
  uint64_t wless = Sets(u"WlessBattOnEvent");
  Supervise();
  EXPECT_EQ(hh->cpn_gpio().read32(CpnGpio::kWireless), 0x1u) << "only bit 3 cleared";
  EXPECT_EQ(Page(kPageWirelessPowerEnable), 0);
  EXPECT_EQ(main_timeout->pulses, 1u);
  EXPECT_TRUE(LowBatteryLedsShown());
  EXPECT_EQ(Sets(u"WlessBattOnEvent"), wless);
  EXPECT_EQ(Byte(kPageWirelessBatteryOk), 1);
  EXPECT_EQ(g_Driver.StartupPass, 0);

  // The next low pass: the module is off already, but its users hear of it once.
  hh->kernel().leds.clear_history();
  Supervise();
  EXPECT_EQ(main_timeout->pulses, 1u) << "nothing left to switch off";
  EXPECT_EQ(Sets(u"WlessBattOnEvent"), wless + 1);
  EXPECT_EQ(Byte(kPageWirelessBatteryOk), 0);
  Supervise();
  EXPECT_EQ(Sets(u"WlessBattOnEvent"), wless + 1);

  // Enabled in the page while the line is low still counts as on.
  SetPage(kPageWirelessPowerEnable, 1);
  Supervise();
  EXPECT_EQ(main_timeout->pulses, 2u);
  EXPECT_EQ(Page(kPageWirelessPowerEnable), 0);
}

// A program of higher priority that waits for the charge-timeout event and,
// woken, reads LEDs 2 and 3 back finds the low-battery display already shown.
TEST_F(SupervisionTest, AWaiterOnTheChargeTimeoutFindsTheLowBatteryLedsShownWhenItWakes) {
  hh->call([] {
    for (UINT led : {2u, 3u}) {
      NLED_SETTINGS_INFO on{led, 1, 0, 0, 0, 0, 0};
      NLedSetDevice(NLED_SETTINGS_INFO_ID, &on);
    }
  });
  auto seen = std::make_shared<std::vector<INT>>();
  SimThread* waiter = hh->kernel().sched.spawn("timeout waiter", [seen] {
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, L"MainBatteryChargingTimeOver");
    WaitForSingleObject(e, INFINITE);
    for (UINT led : {2u, 3u}) {
      NLED_SETTINGS_INFO s{};
      s.LedNum = led;
      seen->push_back(NLedGetDeviceInfo(NLED_SETTINGS_INFO_ID, &s) ? s.OffOnBlink : -1);
    }
    CloseHandle(e);
  });
  waiter->priority = Scheduler::kNormalPriority - 1;
  hh->run_for(millis(1));  // it waits
  SetPage(kPageBatteryPercent, 14);
  hh->cpn_gpio().write32(CpnGpio::kWireless, 0x8);
  SetPage(kPageWirelessPowerEnable, 1);
  Supervise();
  ASSERT_TRUE(hh->run_until([seen] { return seen->size() == 2; }, seconds(1))) << "the waiter was not woken";
  EXPECT_EQ(*seen, (std::vector<INT>{0, 0})) << "LEDs 2 and 3 off";
}

// The wireless module's users, told that the battery can no longer carry it,
// read the page when they wake: a user of higher priority runs at the
// SetEvent itself, so the page must say so before the event is set.
TEST_F(SupervisionTest, AWaiterOnTheWirelessEventFindsTheBatteryNoLongerGoodEnough) {
  auto seen = std::make_shared<std::vector<int>>();
  SimThread* waiter = hh->kernel().sched.spawn("wireless user", [this, seen] {
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, L"WlessBattOnEvent");
    WaitForSingleObject(e, INFINITE);
    seen->push_back(Byte(kPageWirelessBatteryOk));
    CloseHandle(e);
  });
  waiter->priority = Scheduler::kNormalPriority - 1;
  hh->run_for(millis(1));  // it waits
  SetPage(kPageBatteryPercent, 14);
  SetByte(kPageWirelessBatteryOk, 1);
  g_Driver.StartupPass = 0;
  Supervise();
  ASSERT_TRUE(hh->run_until([seen] { return !seen->empty(); }, seconds(1))) << "the waiter was not woken";
  EXPECT_EQ(*seen, (std::vector<int>{0}));
}

struct TemperatureCase {
  int32_t t;
  uint8_t over_before;
  uint8_t over_after;
  bool charging_stops;
  bool suspends;
};

TEST_F(SupervisionTest, TemperatureRegionsStopChargingAndForceASuspend) {
  const TemperatureCase cases[] = {
      {600, 0, 0, false, false}, {601, 0, 1, true, false},  {700, 0, 1, true, false},
      {701, 0, 1, true, true},   {0, 0, 0, false, false},   {0, 1, 1, false, false},
      {-1, 0, 1, true, false},   {-100, 0, 1, true, false}, {-101, 0, 1, true, true},
      {449, 1, 0, false, false}, {450, 1, 1, false, false}, {1, 1, 0, false, false},
  };
  const Event* backup = HoldEvent(u"BackupBatteryChargingTimeOver");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.t << " (over " << int(c.over_before) << ")");
    SteadyPass();
    SetPage(kPageAcOnline, 1);
    SetAcInput(true);
    SetPage(kPageBatteryTemperature, c.t);
    SetByte(kPageOverTemperature, c.over_before);
    g_Driver.ChargeEnable = 1;
    g_Driver.ChargeCycleActive = 1;
    g_Driver.Percent = 60;
    Run([] { return DriveChargerEnable(); });
    uint64_t pulses = backup->pulses;
    EXPECT_EQ(SuperviseAllowingSuspend(), c.suspends);
    EXPECT_EQ(Byte(kPageOverTemperature), c.over_after);
    EXPECT_EQ(backup->pulses - pulses, c.charging_stops ? 1u : 0u);
    if (c.charging_stops) {
      EXPECT_EQ(g_Driver.ChargeEnable, 0);
      EXPECT_FALSE(Line(kPin65));
      EXPECT_EQ(hh->kernel().leds.observable(1), "off");
      // A suspend ends the pass before the cycle is touched.
      EXPECT_EQ(g_Driver.ChargeCycleActive, c.suspends ? 1 : 0);
    } else {
      EXPECT_EQ(g_Driver.ChargeEnable, 1);
    }
  }
}

TEST_F(SupervisionTest, OutOfRangeOnBatteryDoesNotSignalTheChargeTimeout) {
  const Event* backup = HoldEvent(u"BackupBatteryChargingTimeOver");
  SetPage(kPageBatteryTemperature, 650);
  Supervise();
  EXPECT_EQ(backup->pulses, 0u);
  EXPECT_EQ(Byte(kPageOverTemperature), 1);
}

// The suspend is the power-off key going down, as a keyboard hook sees it:
// the key alone, silent, with no scan code and no extra information.
TEST_F(SupervisionTest, CriticalChargeSuspendsWithThePowerOffKeyAndNothingElse) {
  SetPage(kPageRemainingCharge, 300);  // equal to EmptyThreshold
  EXPECT_TRUE(SuperviseAllowingSuspend());
  const auto& keys = hh->kernel().keyboard.events();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].virtual_key, VK_OFF);
  EXPECT_EQ(keys[0].scan_code, 0);
  EXPECT_EQ(keys[0].flags, KEYEVENTF_SILENT);
  EXPECT_EQ(keys[0].extra_info, 0u);
}

TEST_F(SupervisionTest, CriticalChargeSuspendsWithItsRegisterSequence) {
  SetPage(kPageRemainingCharge, 300);  // equal to EmptyThreshold
  hh->interrupt_controller().write32(0x04, 0xFFFFFFFF);
  uint64_t dones = hh->kernel().interrupts.done_count(18);
  hh->bus().set_tracing(true);
  hh->bus().clear_trace();
  EXPECT_TRUE(SuperviseAllowingSuspend());
  EXPECT_EQ(Page(kPageCriticalShutdown), 1);
  EXPECT_EQ(hh->kernel().interrupts.done_count(18), dones + 1);
  EXPECT_FALSE(Line(kPin68));
  EXPECT_FALSE(Line(kPin73));
  EXPECT_TRUE(Line(kPin77));
  EXPECT_EQ(hh->interrupt_controller().read32(0x04), 0xFFFFFFFFu)
      << "masked by the driver (its store below), unmasked by the platform at InterruptDone(18)";

  // The driver's stores to the lines, the mask and the edge status, in order.
  const uint32_t gpio = Handheld::kGpioVa, intc = Handheld::kIntcVa;
  std::vector<std::pair<uint32_t, uint32_t>> stores;
  for (const auto& a : hh->bus().trace()) {
    if (!a.write || a.thread == 0) continue;
    if (a.kernel_va == gpio + 0x20 || a.kernel_va == gpio + 0x2C || a.kernel_va == gpio + 0x48 ||
        a.kernel_va == intc + 0x04) {
      stores.emplace_back(a.kernel_va, a.value);
    }
  }
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {gpio + 0x2C, 1u << 4}, {gpio + 0x2C, 1u << 9}, {gpio + 0x20, 1u << 13},
      {intc + 0x04, 0xFFFFFEFFu}, {gpio + 0x48, 1u}, {gpio + 0x48, 1u},
  };
  // Supervision's own stores come first (the LED and cut-off steps write no lines).
  ASSERT_GE(stores.size(), expected.size());
  std::vector<std::pair<uint32_t, uint32_t>> ours(stores.end() - expected.size(), stores.end());
  EXPECT_EQ(ours, expected);
}

TEST_F(SupervisionTest, EdgeStatusStoresClearOnlyGpio0) {
  // Another pin's latched edge survives the critical-charge suspend.
  hh->gpio().write32(0x30, 0x3);  // rising edges of GPIO 0 and 1
  hh->gpio().drive_input(0, true);
  hh->gpio().drive_input(1, true);
  ASSERT_TRUE(hh->gpio().edge_detected(1));
  SetPage(kPageRemainingCharge, 300);
  EXPECT_TRUE(SuperviseAllowingSuspend());
  EXPECT_FALSE(hh->gpio().edge_detected(0));
  EXPECT_TRUE(hh->gpio().edge_detected(1));
}

TEST_F(SupervisionTest, AtTheEmptyPointASourceChargesInsteadOfSuspending) {
  const struct {
    const char* name;
    bool ac_input;
    int32_t supply_active;
    uint8_t type;
    bool suspends;
  } cases[] = {
      {"external power read directly", true, 0, 0, false},
      {"type-3 pack", false, 1, 3, false},
      {"type-2 pack", false, 1, 2, true},
      {"nothing", false, 0, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteadyPass();
    SetPage(kPageRemainingCharge, 300);
    SetAcInput(c.ac_input);  // AcOnline stays 0: the input changed after evaluation
    SetPage(kPagePackSupplyActive, c.supply_active);
    SetByte(kPageOptionPackType, c.type);
    g_Driver.ChargeSource = c.ac_input ? 0 : 1;
    g_Driver.ChargeEnable = 0;
    EXPECT_EQ(SuperviseAllowingSuspend(), c.suspends);
    EXPECT_EQ(Page(kPageCriticalShutdown), c.suspends ? 1 : 0);
    if (!c.suspends) {
      EXPECT_EQ(g_Driver.ChargeEnable, 1) << "ContinueCharge ran";
      EXPECT_TRUE(Line(kPin65));
    }
  }
}

// Out of its charging range an empty battery is not charged on external
// power either; nothing else would keep it from draining to a brown-out
// under a load the adapter cannot carry, so it is put to sleep as on battery
// power.
TEST_F(SupervisionTest, AtTheEmptyPointAnOutOfRangeBatteryIsNotChargedButSuspends) {
  SetPage(kPageRemainingCharge, 300);
  SetPage(kPageAcOnline, 1);
  SetAcInput(true);
  g_Driver.ChargeCycleActive = 1;
  for (int32_t t : {650, -50}) {
    SCOPED_TRACE(t);
    SetPage(kPageBatteryTemperature, t);
    SetPage(kPageCriticalShutdown, 0);
    g_Driver.ChargeEnable = 1;
    EXPECT_TRUE(SuperviseAllowingSuspend()) << "the critical suspend";
    EXPECT_EQ(Page(kPageCriticalShutdown), 1);
    EXPECT_EQ(g_Driver.ChargeEnable, 0);
    EXPECT_FALSE(Line(kPin65)) << "the charger stays off out of its temperature range";
  }
  // Back inside the range but still above 45 degC after the stop: still not
  // charged. Below 45 degC the stop is over and the empty battery charges.
  SetPage(kPageBatteryTemperature, 500);
  SetPage(kPageCriticalShutdown, 0);
  g_Driver.ChargeSource = 0;
  EXPECT_TRUE(SuperviseAllowingSuspend());
  EXPECT_EQ(Byte(kPageOverTemperature), 1);
  EXPECT_FALSE(Line(kPin65));
  SetPage(kPageBatteryTemperature, 440);
  EXPECT_FALSE(SuperviseAllowingSuspend());
  EXPECT_EQ(Byte(kPageOverTemperature), 0);
  EXPECT_TRUE(Line(kPin65));
}

// A cycle still marked running after a stop for heat (the suspend above 70
// degC returns before the cycle is ended) does not charge at 45-60 degC.
TEST_F(SupervisionTest, ACycleLeftRunningWaitsUntilTheBatteryHasCooled) {
  SetPage(kPageAcOnline, 1);
  SetAcInput(true);
  SetByte(kPageOverTemperature, 1);
  g_Driver.ChargeCycleActive = 1;
  g_Driver.ChargeSource = 0;
  SetPage(kPageBatteryTemperature, 500);
  Supervise();
  EXPECT_FALSE(Line(kPin65));
  EXPECT_NE(g_Driver.ChargeEnable, 1);
  SetPage(kPageBatteryTemperature, 440);
  Supervise();
  EXPECT_EQ(Byte(kPageOverTemperature), 0);
  EXPECT_TRUE(Line(kPin65));
  EXPECT_EQ(g_Driver.ChargeEnable, 1);
}

TEST_F(SupervisionTest, AboveTheEmptyPointTheCycleOrTheRechargeCheckRuns) {
  SetPage(kPageCriticalShutdown, 1);
  SetPage(kPageAcOnline, 1);
  g_Driver.ChargeCycleActive = 1;
  g_Driver.ChargeTimer = 10;
  Supervise();
  EXPECT_EQ(Page(kPageCriticalShutdown), 0);
  EXPECT_EQ(g_Driver.ChargeTimer, 15u) << "ContinueCharge counted";
  g_Driver.ChargeCycleActive = 0;
  Supervise();
  EXPECT_EQ(g_Driver.ChargeTimer, 0u) << "CheckRecharge cleared it";
}

TEST_F(SupervisionTest, SignalChargeTimeoutPulsesByTheLowByte) {
  const Event* main_timeout = HoldEvent(u"MainBatteryChargingTimeOver");
  const Event* backup = HoldEvent(u"BackupBatteryChargingTimeOver");
  const struct {
    uint32_t index;
    uint64_t main, backup;
  } cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 0, 0}, {0x100, 1, 0}, {0x201, 0, 1}};
  size_t handles = hh->kernel().objects.open_handle_count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    uint64_t m = main_timeout->pulses, b = backup->pulses;
    Run([&] { return SignalChargeTimeout(c.index); });
    EXPECT_EQ(main_timeout->pulses - m, c.main);
    EXPECT_EQ(backup->pulses - b, c.backup);
    EXPECT_EQ(hh->kernel().objects.open_handle_count(), handles) << "both handles closed";
  }
}

}  // namespace
}  // namespace vh::test

namespace vh::test {
namespace {

// In the cold, or on a cell older than its model, the cell reaches its end
// with the gauge still counting charge above the empty threshold: ten passes
// in a row under 3.2 V (most of a minute: longer than a heavy load's burst
// sags a cell with charge to spare), or two under 3.1 V, are the empty point
// too, before the cell browns the handheld out at 3.0 V.
TEST_F(SupervisionTest, TheEmptyVoltageOutlastingABurstIsTheEmptyPoint) {
  const std::vector<int32_t> nine(9, 3150), ten(10, 3150);
  std::vector<int32_t> broken = nine;
  broken.push_back(3300);
  broken.push_back(3150);
  const struct {
    const char* name;
    std::vector<int32_t> millivolts;  // one per pass
    bool ac;
    bool suspends;  // at the last pass
  } cases[] = {
      {"a burst's four passes under it", {3195, 3190, 3190, 3186}, false, false},
      {"nine passes in a row", nine, false, false},
      {"ten passes in a row", ten, false, true},
      {"broken by a pass above", broken, false, false},
      {"at it is not under it", std::vector<int32_t>(12, 3200), false, false},
      {"one pass near the brown-out is a moment's spike", {3050}, false, false},
      {"two passes near the brown-out", {3150, 3090, 3090}, false, true},
      {"at 3.1 V is not near it", {3100, 3100}, false, false},
      {"no reading", {0, 0, 0}, false, false},
      {"on external power the empty point charges", ten, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteadyPass();
    g_Driver.LowVoltagePasses = 0;
    g_Driver.EdgeVoltagePasses = 0;
    SetPage(kPageCriticalShutdown, 0);
    SetAcInput(c.ac);
    bool suspended = false;
    for (int32_t mv : c.millivolts) {
      SetPage(kPageBatteryVoltage, mv);
      SetPage(kPageRemainingCharge, 800);  // far above the empty threshold
      suspended = SuperviseAllowingSuspend();
    }
    EXPECT_EQ(suspended, c.suspends);
    EXPECT_EQ(Page(kPageCriticalShutdown), c.suspends ? 1 : 0);
    if (c.ac) {
      EXPECT_EQ(g_Driver.ChargeEnable, 1) << "charging at the empty point";
    }
  }
}

}  // namespace
}  // namespace vh::test
