// Power-source evaluation on a reading the page holds: plausibility, full
// charge, the empty threshold, the PowerFlags dispatch and the handlers.
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

// Puts a battery reading, source inputs and pack fields on the shared page, runs one evaluation
// pass and checks its return value, the page, the driver's globals, the GPIO lines and the LED
// calls. A pass publishes its figures even when it refuses the reading and returns 0; on a good
// one it updates PowerFlags from the sources present and lets them choose a handler. PowerFlags
// carries over between passes, so what a test stores there decides whether a source counts as new,
// steady or gone. A few tests call an inner step directly to pin its rules alone.
class PowerSourceTest : public ChargeTest {
 protected:
  int Evaluate() { return Run([] { return EvaluatePolledReading(); }); }
  uint64_t PwrActiveSets() { return Sets(u"PwrActiveEvent"); }
};

// The limits are inclusive: 2000 and 5000 mV pass while 1999 and 5001 do not, and 3000 mAh passes
// while 3001 does not. A negative remaining charge such as -250 is still accepted. With external
// power newly present, a good reading gives 0x88, which is 0x08 for the source and 0x80 for its
// change.
TEST_F(PowerSourceTest, ImplausibleReadingsEndThePassAfterPublishing) {
  const struct {
    int32_t mv;
    int32_t remaining;
    int result;
  } cases[] = {{2000, 800, 1}, {5000, 800, 1}, {1999, 800, 0}, {5001, 800, 0},
               {3800, 3000, 1}, {3800, 3001, 0}, {3800, -250, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mv << " mV " << c.remaining << " mAh");
    SteadyPass();
    SetAcInput(true);
    SetPage(kPageBatteryVoltage, c.mv);
    SetPage(kPageRemainingCharge, c.remaining);
    g_Driver.ChargeEnable = 1;
    EXPECT_EQ(Evaluate(), c.result);
    EXPECT_EQ(Page(kPageChargerEnabled), 1) << "the figures are published either way";
    EXPECT_EQ(Page(kPageAcOnline), 1);
    EXPECT_EQ(g_Driver.PowerFlags, c.result ? 0x88 : 0x00) << "flags move only on a good reading";
  }
}

// Readings that keep coming but are never plausible (a damaged sense byte)
// switch the charger off after as many passes as a failing gauge does; one
// plausible reading starts the count again.
TEST_F(PowerSourceTest, ImplausibleReadingsInARowSwitchTheChargerOff) {
  SteadyPass();
  SetAcInput(true);
  SetPage(kPageBatteryVoltage, 3800);
  g_Driver.ChargeEnable = 1;
  (void)Run([] { return DriveChargerEnable(); });
  for (int pass = 1; pass <= 97; ++pass) {
    // 7000 mAh is over the 3000 limit, so passes 1 to 49 are bad, pass 50 is good and passes 51 to
    // 97 make a new run of 47. Had pass 50 not restarted the count, it would stand at 96 here.
    SetPage(kPageRemainingCharge, pass == 50 ? 800 : 7000);
    Evaluate();
    // The good pass goes on to the source handling, which can write ChargeEnable itself; setting
    // it again makes sure that the charger is still wanted when the second run of bad readings
    // begins.
    if (pass == 50) g_Driver.ChargeEnable = 1;
    // The bound is 147 and the loop ends at 97, so the line must be high on every pass here.
    ASSERT_EQ(Line(kPin65), pass < 50 + 97) << pass;
  }
  // These 50 bad passes join the 47 before them, which makes 97 in a row, and by then the charger
  // must be off.
  for (int pass = 1; pass <= 50; ++pass) {
    SetPage(kPageRemainingCharge, 7000);
    EXPECT_EQ(Evaluate(), 0);
  }
  EXPECT_FALSE(Line(kPin65));
  EXPECT_EQ(g_Driver.ChargeEnable, 0);
}

// With no full capacity in the driver or on the page the pass returns 0 and leaves PowerFlags
// alone, yet the design capacity has already been published.
TEST_F(PowerSourceTest, NoFullCapacityAnywherePublishesAndEndsThePass) {
  g_Driver.FullCapacity = 0;
  SetPage(kPageBatteryFullCapacity, 0);
  g_Driver.DesignCapacity = 1234;
  EXPECT_EQ(Evaluate(), 0);
  EXPECT_EQ(Page(kPageBatteryDesignCapacity), 1234);
  EXPECT_EQ(g_Driver.PowerFlags, 0);
  // The page's figure stands in for a missing one.
  SetPage(kPageBatteryFullCapacity, 1300);
  EXPECT_EQ(Evaluate(), 1);
  EXPECT_EQ(g_Driver.FullCapacity, 1300);
}

// The charger's status input reads "not charging" alike when it has
// finished, when the driver has switched it off and when its own thermistor
// holds it: only an enabled charger seen charging before can have finished.
TEST_F(PowerSourceTest, FullChargeNeedsVoltageCurrentAndTheChargerStopped) {
  const struct {
    int32_t mv;
    int32_t ma;
    bool enabled;      // GPIO 65 high through both passes
    bool was_charging;  // the charger's input in the pass before
    bool charging;
    uint8_t full;
  } cases[] = {{4050, 0, true, true, false, 0},   {4051, 29, true, true, false, 1},
               {4051, 30, true, true, false, 0},  {4051, 29, true, true, true, 0},
               {4200, -1, true, true, false, 0},  {4051, 29, false, true, false, 0},
               {4051, 29, true, false, false, 0}, {4180, 0, false, false, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mv << " mV " << c.ma << " mA, line " << c.enabled << ", charging before "
                                    << c.was_charging);
    g_Driver.ChargerSeenCharging = 0;
    SetPage(kPageAcOnline, 1);
    PresetLines({{kPin65, c.enabled}});
    SetPage(kPageBatteryVoltage, 3900);
    SetPage(kPageBatteryCurrent, 500);
    SetChargingInput(c.was_charging);
    Run([] { return DetectFullCharge(); });
    EXPECT_EQ(Byte(kPageFullChargeDetected), 0);
    SetPage(kPageBatteryVoltage, c.mv);
    SetPage(kPageBatteryCurrent, c.ma);
    SetChargingInput(c.charging);
    SetByte(kPageFullChargeDetected, 7);
    Run([] { return DetectFullCharge(); });
    EXPECT_EQ(Byte(kPageFullChargeDetected), c.full);
  }
}

// At 44 degC and above a charger with its own thermistor may be holding off
// (most cells charge only up to 45 degC), below 0 degC for the cold: its
// status then reads as a finished one's, so no full charge is taken there.
TEST_F(PowerSourceTest, NoFullChargeWhereAChargerMayBeHoldingOffForTemperature) {
  // A jump the spike filter has not yet taken counts too: the charger's
  // thermistor acts on the cell at once.
  const struct {
    int32_t tenths;
    int32_t rejected, rejections;
    uint8_t full;
  } cases[] = {{439, 0, 0, 1}, {440, 0, 0, 0}, {500, 0, 0, 0}, {1, 0, 0, 1},   {0, 0, 0, 0},
               {-50, 0, 0, 0}, {250, 460, 1, 0}, {250, -20, 2, 0}, {250, 460, 0, 1}, {250, 300, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tenths << ", rejected " << c.rejected << " x" << c.rejections);
    g_Driver.RejectedTemperature = c.rejected;
    g_Driver.TemperatureRejections = c.rejections;
    SetPage(kPageAcOnline, 1);
    g_Driver.ChargerSeenCharging = 1;
    PresetLines({{kPin65, true}});
    SetPage(kPageBatteryTemperature, c.tenths);
    SetPage(kPageBatteryVoltage, 4150);
    SetPage(kPageBatteryCurrent, 0);
    SetChargingInput(false);
    Run([] { return DetectFullCharge(); });
    EXPECT_EQ(Byte(kPageFullChargeDetected), c.full);
    // Back inside the range, a charger that may have held must charge again.
    if (c.full == 0) {
      SetPage(kPageBatteryTemperature, 250);
      g_Driver.TemperatureRejections = 0;
      Run([] { return DetectFullCharge(); });
      EXPECT_EQ(Byte(kPageFullChargeDetected), 0) << "not seen charging since";
    }
  }
}

// A charger whose supply has just gone (the adapter pulled, a charging pack's
// supply ended) stops as a finished one does.
TEST_F(PowerSourceTest, NoFullChargeWithoutASupply) {
  const struct {
    int32_t ac_online, pack_power;
    uint8_t pack_type;
    uint8_t full;
  } cases[] = {{1, 0, 0, 1}, {0, 1, 3, 1}, {0, 1, 2, 1}, {0, 1, 1, 0}, {0, 0, 3, 0}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ac " << c.ac_online << " pack power " << c.pack_power << " type "
                                    << int(c.pack_type));
    g_Driver.ChargerSeenCharging = 1;
    PresetLines({{kPin65, true}});
    SetPage(kPageAcOnline, c.ac_online);
    SetPage(kPagePackSupplyActive, 1);  // as an earlier pack left it
    SetPage(kPagePackPowerOnline, c.pack_power);
    SetByte(kPageOptionPackType, c.pack_type);
    SetPage(kPageBatteryVoltage, 4150);
    SetPage(kPageBatteryCurrent, 20);
    SetChargingInput(false);
    Run([] { return DetectFullCharge(); });
    EXPECT_EQ(Byte(kPageFullChargeDetected), c.full);
  }
}

// A charger switched off between the passes (a stop, the driver's blind
// cut-off) forgets that it was charging: its finish must be seen anew.
TEST_F(PowerSourceTest, AChargerSwitchedOffMustChargeAgainBeforeItCanFinish) {
  SetPage(kPageBatteryVoltage, 4150);
  SetPage(kPageBatteryCurrent, 0);
  SetPage(kPageAcOnline, 1);
  const struct {
    bool line;
    bool charging;
    uint8_t full;
  } passes[] = {{true, true, 0}, {false, false, 0}, {true, false, 0}, {true, true, 0}, {true, false, 1}};
  for (const auto& p : passes) {
    PresetLines({{kPin65, p.line}});
    SetChargingInput(p.charging);
    Run([] { return DetectFullCharge(); });
    EXPECT_EQ(Byte(kPageFullChargeDetected), p.full) << "line " << p.line << " charging " << p.charging;
  }
}

TEST_F(PowerSourceTest, EmptyThresholdComesFromTheReserveAndThePreviousEmptyCapacity) {
  SetByte(kPageReserveLevel, 5);
  SetPage(kPageBatteryEmptyCapacity, 200);
  g_Driver.EmptyCapacity = -40;
  Evaluate();
  // 5 * 48 + 58 + 200 = 498. The 200 is what the page held before this pass, so the threshold must
  // be worked out before the page's empty capacity is replaced.
  EXPECT_EQ(g_Driver.EmptyThreshold, 498);
  EXPECT_EQ(Page(kPageBatteryEmptyThreshold), 498);
  EXPECT_EQ(Page(kPageBatteryEmptyCapacity), 0) << "a negative empty capacity is published as 0";
  Evaluate();
  // The first pass left 0 on the page, so the same sum now gives 240 + 58 + 0 = 298.
  EXPECT_EQ(g_Driver.EmptyThreshold, 5 * 48 + 58);
}

// Another component may write any byte into ReserveLevel at any time, not
// only before the driver starts: a level above 5 counts as 5 in every pass.
TEST_F(PowerSourceTest, ReserveLevelIsBoundedInEveryPass) {
  const struct {
    uint8_t level;
    int32_t threshold;
  } cases[] = {{0, 258}, {4, 450}, {5, 498}, {6, 498}, {255, 498}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.level));
    SetByte(kPageReserveLevel, c.level);
    SetPage(kPageBatteryEmptyCapacity, 200);
    g_Driver.EmptyCapacity = 200;
    Evaluate();
    EXPECT_EQ(g_Driver.EmptyThreshold, c.threshold);
    EXPECT_EQ(Page(kPageBatteryEmptyThreshold), c.threshold);
    EXPECT_EQ(Byte(kPageReserveLevel), c.level) << "the page's byte is the other component's";
  }
}

TEST_F(PowerSourceTest, PackPowerReadingDependsOnTheTypeAndExternalPower) {
  const struct {
    int32_t pack_power;
    uint8_t type;
    int32_t ac_online;
    int result;
    int32_t supply_active;  // starts at 7
    bool line59;
  } cases[] = {
      {1, 2, 0, 1, 1, true},  {1, 3, 0, 1, 1, true}, {1, 3, 1, 1, 1, false},
      {1, 5, 0, 1, 7, false}, {0, 3, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " power " << c.pack_power);
    SetPage(kPagePackPowerOnline, c.pack_power);
    SetByte(kPageOptionPackType, c.type);
    SetPage(kPageAcOnline, c.ac_online);
    SetPage(kPagePackSupplyActive, 7);
    // Each line starts at the opposite of what is expected, so a call that never drives it fails
    // the row.
    PresetLines({{kPin59, !c.line59}});
    int present = -1;
    Run([&] { return ReadPackPower(&present); });
    EXPECT_EQ(present, c.result);
    EXPECT_EQ(Page(kPagePackSupplyActive), c.supply_active);
    EXPECT_EQ(Line(kPin59), c.line59);
  }
}

// Which handler ran, told by its marks: sentinels go in, each handler leaves
// its own pattern.
struct DispatchCase {
  const char* name;
  uint8_t flags_before;
  bool ac;
  int32_t pack_power;  // type 3
  uint8_t flags_after;
  uint64_t pwr_active_sets;
  int32_t cycle_after;   // ChargeCycleActive, 7 before
  int32_t source_after;  // ChargeSource, 9 before
};

// In PowerFlags 0x08 is external power and 0x02 a pack, and the same bits shifted up by four, 0x80
// and 0x20, say that the source changed in this pass. So 0x02 before, with external power arriving
// and the pack leaving, gives 0x08 + 0x80 + 0x20 = 0xA8. When both change, external power decides
// the handler: those rows leave the same marks as external power changing alone. The event is set
// once whenever 0x80 is, and otherwise not at all.
TEST_F(PowerSourceTest, PowerFlagsDispatchToOneHandler) {
  const DispatchCase cases[] = {
      {"ac attached", 0x00, true, 0, 0x88, 1, 1, 9},
      {"ac steady", 0x08, true, 0, 0x08, 0, 7, 0},
      {"ac removed", 0x08, false, 0, 0x80, 1, 0, 9},
      {"pack attached", 0x00, false, 1, 0x22, 0, 1, 1},
      {"pack removed", 0x02, false, 0, 0x20, 0, 0, 9},
      {"pack steady", 0x02, false, 1, 0x02, 0, 7, 1},
      {"nothing at all", 0x00, false, 0, 0x00, 0, 0, 9},
      {"pack attached on ac", 0x08, true, 1, 0x2A, 0, 7, 9},
      {"ac attached, pack removed", 0x02, true, 0, 0xA8, 1, 1, 9},
      {"ac removed, pack attached", 0x08, false, 1, 0xA2, 1, 0, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteadyPass();
    SetByte(kPageOptionPackType, 3);
    g_Driver.PowerFlags = c.flags_before;
    // 7 and 9 are values that no handler writes, so finding them afterwards means that the field
    // was left alone.
    g_Driver.ChargeCycleActive = 7;
    g_Driver.ChargeSource = 9;
    SetAcInput(c.ac);
    SetPage(kPagePackPowerOnline, c.pack_power);
    uint64_t sets = PwrActiveSets();
    ASSERT_EQ(Evaluate(), 1);
    EXPECT_EQ(g_Driver.PowerFlags, c.flags_after);
    EXPECT_EQ(PwrActiveSets() - sets, c.pwr_active_sets);
    EXPECT_EQ(g_Driver.ChargeCycleActive, c.cycle_after);
    EXPECT_EQ(g_Driver.ChargeSource, c.source_after);
  }
}

TEST_F(PowerSourceTest, PackPowerOnExternalPowerKeepsThePackLineLow) {
  SetByte(kPageOptionPackType, 3);
  g_Driver.PowerFlags = 0x08;
  SetAcInput(true);
  SetPage(kPagePackPowerOnline, 1);
  ASSERT_EQ(Evaluate(), 1);
  EXPECT_EQ(Page(kPagePackSupplyActive), 1);
  EXPECT_FALSE(Line(kPin59));
}

TEST_F(PowerSourceTest, ExternalPowerAttachedStartsACycleAndTheCharger) {
  g_Driver.ChargeEnable = 0;
  SetAcInput(true);
  ASSERT_EQ(Evaluate(), 1);
  EXPECT_EQ(g_Driver.ChargeCycleActive, 1);
  EXPECT_EQ(g_Driver.ChargeEnable, 1);
  EXPECT_TRUE(Line(kPin65));
  EXPECT_EQ(Page(kPageAcOnline), 1);
  EXPECT_EQ(LedCalls(), (std::vector<std::pair<uint32_t, std::string>>{{1, "slow"}}));
  // Hot battery: no LED; a type-3 pack that supplies: the pack charges, not this cycle.
  SteadyPass();
  SetAcInput(false);
  // Without 0x08 the input counts as newly attached; with it set the pass would take the steady
  // path and the attach rules would not be tried.
  g_Driver.PowerFlags = 0;
  SetByte(kPageOverTemperature, 1);
  SetByte(kPageOptionPackType, 3);
  SetPage(kPagePackPowerOnline, 1);
  SetAcInput(true);
  ASSERT_EQ(Evaluate(), 1);
  EXPECT_TRUE(LedCalls().empty());
  EXPECT_EQ(g_Driver.ChargeCycleActive, 0);
  EXPECT_EQ(g_Driver.ChargeEnable, 0);
}

// A source attached while the battery may not be charged starts no cycle and
// never raises the charger line, not even for the moment before supervision
// would drop it again.
TEST_F(PowerSourceTest, ASourceAttachedToAHotOrColdBatteryDoesNotCharge) {
  const struct {
    int32_t temperature;
    uint8_t over_temperature;
    bool charges;
  } cases[] = {
      {500, 1, false}, {600, 1, false}, {450, 1, false}, {650, 0, false}, {-5, 0, false},
      {0, 1, false},   {500, 0, true},  {440, 1, true},  {250, 0, true},
  };
  int raised = 0;
  // Counts rising edges of the charger line, since a short pulse would not show in the level read
  // after the pass. The callback holds a reference to the local counter, so it has to be removed
  // before the test returns.
  hh->gpio().on_level_change.push_back([&](int pin, bool level) { raised += pin == kPin65 && level; });
  for (bool pack : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (pack ? "pack " : "ac ") << c.temperature << " "
                                      << int(c.over_temperature));
      SteadyPass();
      // Drives the line low first, so that a later rise is a real change of level; the counter is
      // cleared after this so that setup does not count.
      Run([] { g_Driver.ChargeEnable = 0; DriveChargerEnable(); });
      raised = 0;
      SetPage(kPageBatteryTemperature, c.temperature);
      SetByte(kPageOverTemperature, c.over_temperature);
      SetByte(kPageOptionPackType, pack ? 3 : 0);
      SetPage(kPagePackPowerOnline, pack);
      SetAcInput(!pack);
      ASSERT_EQ(Evaluate(), 1);
      EXPECT_EQ(g_Driver.ChargeCycleActive, c.charges ? 1 : 0);
      if (!pack) {
        EXPECT_EQ(Line(kPin65), c.charges);
        EXPECT_EQ(raised, c.charges ? 1 : 0);
      }
    }
  }
  hh->gpio().on_level_change.pop_back();
}

TEST_F(PowerSourceTest, ExternalPowerRemovedHandsOverToAPackThatSupplies) {
  const struct {
    uint8_t type;
    int32_t pack_power;
    bool line59;
    std::vector<std::pair<uint32_t, std::string>> leds;
    int32_t supply_active;
  } cases[] = {
      {0, 0, false, {{1, "off"}}, 0},
      {2, 1, true, {{1, "off"}}, 1},
      {3, 1, true, {}, 1},  // a type-3 pack goes on showing its charge
      {3, 0, false, {{1, "off"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.type));
    SteadyPass();
    PresetLines({{kPin73, true}});
    g_Driver.PowerFlags = 0x08;
    g_Driver.ChargeCycleActive = 1;
    g_Driver.ChargeTimer = 100;
    SetByte(kPageOptionPackType, c.type);
    SetPage(kPagePackPowerOnline, c.pack_power);
    SetAcInput(false);
    ASSERT_EQ(Evaluate(), 1);
    EXPECT_FALSE(Line(kPin73));
    EXPECT_EQ(Line(kPin59), c.line59);
    EXPECT_EQ(LedCalls(), c.leds);
    EXPECT_EQ(Page(kPagePackSupplyActive), c.supply_active);
    EXPECT_EQ(g_Driver.ChargeCycleActive, 0);
  }
}

// On external power the path depends on design capacity, 0 up to 1600 and 1 from 1601. On a pack
// it depends on the type: 2 and 3 take their own paths and enable charging, while type 6 gets
// source 3, path 4 and no cycle. With no source the 9s stay, but the cycle is still cleared.
TEST_F(PowerSourceTest, SelectChargeSourceByDesignCapacityAndPackType) {
  const struct {
    uint8_t flags;
    int32_t design;
    uint8_t type;
    int32_t source, path, cycle, supply_active, enable;
  } cases[] = {
      {0x08, 1600, 0, 0, 0, 5, 0, 0},  {0x08, 1601, 0, 0, 1, 5, 0, 0},
      {0x02, 1400, 2, 1, 2, 5, 1, 1},  {0x02, 1400, 3, 1, 3, 5, 1, 1},
      {0x02, 1400, 6, 3, 4, 0, 0, 0},  {0x00, 1400, 3, 9, 9, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " type " << int(c.type));
    SteadyPass();
    g_Driver.PowerFlags = c.flags;
    g_Driver.DesignCapacity = c.design;
    g_Driver.ChargeSource = 9;
    g_Driver.ChargePathSelect = 9;
    g_Driver.ChargeCycleActive = 5;
    SetByte(kPageOptionPackType, c.type);
    Run([] { return SelectChargeSource(); });
    EXPECT_EQ(g_Driver.ChargeSource, c.source);
    EXPECT_EQ(g_Driver.ChargePathSelect, c.path);
    EXPECT_EQ(g_Driver.ChargeCycleActive, c.cycle);
    EXPECT_EQ(Page(kPagePackSupplyActive), c.supply_active);
    EXPECT_EQ(g_Driver.ChargeEnable, c.enable);
  }
}

// LedCalls holds just the "off", so state 1, chosen for 40 percent, is stored without being shown.
TEST_F(PowerSourceTest, TypeTwoPackShowsOffThenChoosesTheBlinkForLater) {
  g_Driver.PowerFlags = 0x02;
  g_Driver.Percent = 40;
  SetByte(kPageOptionPackType, 2);
  Run([] { return SelectChargeSource(); });
  EXPECT_EQ(LedCalls(), (std::vector<std::pair<uint32_t, std::string>>{{1, "off"}}));
  EXPECT_EQ(g_Driver.ChargeLedState, 1);
}

TEST_F(PowerSourceTest, OtherPackTypeRaisesThePackLineForOnePassOnly) {
  SetByte(kPageOptionPackType, 6);
  SetPage(kPagePackPowerOnline, 1);
  ASSERT_EQ(Evaluate(), 1);
  EXPECT_TRUE(Line(kPin59)) << "attached: the pack's power is routed";
  EXPECT_EQ(g_Driver.ChargeSource, 3);
  EXPECT_EQ(g_Driver.ChargePathSelect, 4);
  // Nothing is set up again: the first pass has recorded the pack in PowerFlags, so it is no
  // longer new and nothing raises the line after the pack reading drops it.
  ASSERT_EQ(Evaluate(), 1);
  EXPECT_FALSE(Line(kPin59)) << "the next pass reads a pack that cannot supply";
}

TEST_F(PowerSourceTest, PackRemovedWithoutExternalPowerPutsEverythingOff) {
  // The lines start high so that finding them low proves that the removal drove them there.
  PresetLines({{kPin68, true}, {kPin77, true}, {kPin59, true}});
  g_Driver.PowerFlags = 0x02;
  g_Driver.ChargeCycleActive = 1;
  SetByte(kPageOptionPackType, 3);
  SetPage(kPagePackSupplyActive, 1);
  ASSERT_EQ(Evaluate(), 1);
  EXPECT_FALSE(Line(kPin68));
  EXPECT_FALSE(Line(kPin77));
  EXPECT_FALSE(Line(kPin59));
  EXPECT_EQ(Page(kPagePackSupplyActive), 0);
  EXPECT_EQ(g_Driver.ChargeCycleActive, 0);
  EXPECT_EQ(LedCalls(), (std::vector<std::pair<uint32_t, std::string>>{{1, "off"}}));
}

}  // namespace
}  // namespace vh::test
