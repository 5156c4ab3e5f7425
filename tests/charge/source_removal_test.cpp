// A source that goes away takes down the charge LED that it lit, whatever the
// LED showed, unless a type-3 pack takes over and goes on showing its charge;
// the page says external power is gone.
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class SourceRemovalTest : public ChargeTest {
 protected:
  int Evaluate() { return Run([] { return EvaluatePolledReading(); }); }
  // A pass whose gauge poll fails: the battery monitor is off the bus.
  int EvaluateBlind() {
    hh->set_battery_present(false);
    int result = Run([] { return EvaluatePowerSource(); });
    hh->set_battery_present(true);
    return result;
  }
  // A pass whose reading is nonsense (a damaged sense-resistor byte makes
  // every charge too large).
  int EvaluateImplausible() {
    SetPage(kPageRemainingCharge, 7000);
    return Evaluate();
  }
};

TEST_F(SourceRemovalTest, TheChargeLedGoesOutUnlessATypeThreePackTakesOver) {
  const struct {
    const char* name;
    uint8_t flags_before;  // PowerFlags: 0x08 external power, 0x02 a pack
    uint8_t type;
    int32_t pack_power;
    const char* led_after;
  } cases[] = {
      {"AcGoneNoPack", 0x08, 0, 0, "off"},
      {"AcGoneType2Supplies", 0x08, 2, 1, "off"},
      {"AcGoneType3Supplies", 0x08, 3, 1, "slow"},
      {"AcGoneType3Unpowered", 0x08, 3, 0, "off"},
      {"AcGoneType2Unpowered", 0x08, 2, 0, "off"},
      {"PackGoneType3", 0x02, 3, 0, "off"},
      {"PackGoneType2", 0x02, 2, 0, "off"},
  };
  // What is published about the sources follows them whether or not the
  // gauge answers in that pass, and whatever it reads.
  enum Gauge { kReads, kSilent, kNonsense };
  for (Gauge gauge : {kReads, kSilent, kNonsense})
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (gauge == kSilent ? ", gauge silent" : gauge == kNonsense ? ", nonsense" : ""));
    SteadyPass();
    g_Driver.ChargeLedState = 2;  // slow blink, as a charging pass left it
    Run([] { return UpdateChargeLed(); });
    ASSERT_EQ(hh->kernel().leds.observable(1), "slow");
    g_Driver.PowerFlags = c.flags_before;
    g_Driver.ChargeCycleActive = 1;
    SetPage(kPageAcOnline, c.flags_before & 0x08 ? 1 : 0);
    SetByte(kPageOptionPackType, c.type);
    SetPage(kPagePackPowerOnline, c.pack_power);
    SetAcInput(false);
    ASSERT_EQ(gauge == kSilent ? EvaluateBlind() : gauge == kNonsense ? EvaluateImplausible() : Evaluate(),
              gauge == kReads ? 1 : 0);
    EXPECT_EQ(hh->kernel().leds.observable(1), c.led_after);
    EXPECT_EQ(Page(kPageAcOnline), 0);
    EXPECT_EQ(g_Driver.ChargeCycleActive, 0);
  }
}

// A source that comes while the gauge is blind is published, but the charger
// waits for a reading: the first pass with one takes the source up.
TEST_F(SourceRemovalTest, ASourceThatComesWhileTheGaugeIsBlindWaitsForAReading) {
  PresetLines({{kPin65, false}});
  SetAcInput(true);
  ASSERT_EQ(EvaluateBlind(), 0);
  EXPECT_EQ(Page(kPageAcOnline), 1);
  EXPECT_EQ(g_Driver.PowerFlags, 0);
  EXPECT_FALSE(Line(kPin65));
  ASSERT_EQ(Evaluate(), 1);
  EXPECT_EQ(g_Driver.PowerFlags, kPowerAcPresent | kPowerAcChanged);
  EXPECT_TRUE(Line(kPin65));
}

// A type-3 pack that charged and showed it, and then reports another type,
// is no charging source any more, whether or not the gauge answers.
TEST_F(SourceRemovalTest, APackThatNoLongerChargesTakesItsLedDownWhileTheGaugeIsBlind) {
  g_Driver.PowerFlags = kPowerPackPresent;
  g_Driver.ChargeSource = 1;
  g_Driver.ChargeCycleActive = 1;
  g_Driver.ChargeLedState = 2;
  Run([] { return UpdateChargeLed(); });
  ASSERT_EQ(hh->kernel().leds.observable(1), "slow");
  SetPage(kPagePackPowerOnline, 1);
  SetByte(kPageOptionPackType, 1);
  ASSERT_EQ(EvaluateBlind(), 0);
  EXPECT_EQ(hh->kernel().leds.observable(1), "off");
  EXPECT_EQ(g_Driver.ChargeCycleActive, 0);
}

// Nor does a pack that came while the gauge was blind and then reports a
// type that does not charge leave the LED showing a charge.
TEST_F(SourceRemovalTest, NoSourceThatChargesLeavesNoChargeShownWhileTheGaugeIsBlind) {
  g_Driver.PowerFlags = 0;  // the flags never saw the pack
  g_Driver.ChargeSource = 0;
  g_Driver.ChargeCycleActive = 1;
  g_Driver.ChargeLedState = 2;
  Run([] { return UpdateChargeLed(); });
  SetPage(kPagePackPowerOnline, 1);
  const struct {
    uint8_t type;
    const char* led;
  } cases[] = {{3, "slow"}, {4, "off"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.type));
    SetByte(kPageOptionPackType, c.type);
    ASSERT_EQ(EvaluateBlind(), 0);
    EXPECT_EQ(hh->kernel().leds.observable(1), c.led);
  }
  EXPECT_EQ(g_Driver.ChargeCycleActive, 0);
}

}  // namespace
}  // namespace vh::test
