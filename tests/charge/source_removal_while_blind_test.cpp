// A source that goes while the gauge is blind is handled in that pass as in
// any other: its charge-path lines go low, and external power's going is
// announced on "PwrActiveEvent" once, with SetEvent, so that a component busy
// at that moment still hears of it. The pass with the next reading finds
// nothing new.
#include <memory>

#include "platform/peers/event_waiter.h"
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class SourceRemovalWhileBlindTest : public ChargeTest {
 protected:
  int Evaluate() { return Run([] { return EvaluatePolledReading(); }); }
  int EvaluateSilent() {
    hh->set_battery_present(false);
    int result = Run([] { return EvaluatePowerSource(); });
    hh->set_battery_present(true);
    return result;
  }
  int EvaluateNonsense() {
    SetPage(kPageRemainingCharge, 7000);
    int result = Evaluate();
    SetPage(kPageRemainingCharge, 800);
    return result;
  }
};

TEST_F(SourceRemovalWhileBlindTest, TheRemovalIsHandledOnceAndAnnouncedOnce) {
  const struct {
    const char* name;
    bool ac;                // external power goes; else a type-3 pack's power
    bool silent;            // the gauge does not answer; else it reads nonsense
    bool low68, low73, low77;  // the lines the removal drives low
  } cases[] = {
      {"adapter, gauge silent", true, true, false, true, false},
      {"adapter, nonsense", true, false, false, true, false},
      {"pack, gauge silent", false, true, true, false, true},
      {"pack, nonsense", false, false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteadyPass();
    SetByte(kPageOptionPackType, 3);
    SetAcInput(c.ac);
    SetPage(kPagePackPowerOnline, c.ac ? 0 : 1);
    ASSERT_EQ(Evaluate(), 1);  // the source is there
    ASSERT_EQ(Evaluate(), 1);
    PresetLines({{kPin68, true}, {kPin73, true}, {kPin77, true}});

    // The attach was announced to nobody; a component takes that signal
    // first. Then one is busy for a moment when the removal comes.
    Run([] { return WaitForSingleObject(g_Driver.PwrActiveEvent, 0); });
    auto busy = std::make_unique<peers::EventWaiter>(*hh, u"PwrActiveEvent",
                                                     peers::EventWaiter::Timing{.first_wait_ms = 50});
    hh->run_for(millis(10));
    ASSERT_FALSE(busy->waiting());

    if (c.ac) {
      SetAcInput(false);
    } else {
      SetPage(kPagePackPowerOnline, 0);
    }
    ASSERT_EQ(c.silent ? EvaluateSilent() : EvaluateNonsense(), 0);
    EXPECT_EQ(Line(kPin68), !c.low68);
    EXPECT_EQ(Line(kPin73), !c.low73);
    EXPECT_EQ(Line(kPin77), !c.low77);
    EXPECT_EQ(Page(kPageAcOnline), 0);
    EXPECT_EQ(Page(kPagePackSupplyActive), 0) << "no pack supplies";
    hh->run_for(millis(100));
    ASSERT_TRUE(busy->waiting());
    ASSERT_EQ(Evaluate(), 1);  // a reading again
    hh->run_for(millis(100));
    // Waiting again since the first, it would see a second announcement.
    EXPECT_EQ(busy->count(), c.ac ? 1u : 0u) << "heard of once, though busy at the signal";

    busy->stop();
    ASSERT_TRUE(hh->run_until([&] { return busy->ended(); }, seconds(3)));
  }
}

// With the adapter in throughout, blind passes change nothing the platform
// sees: no announcement, the charge LED and the charger line as they were,
// and the pass with the next reading finds nothing new either.
TEST_F(SourceRemovalWhileBlindTest, BlindPassesWithTheAdapterInChangeNothing) {
  SteadyPass();
  g_Driver.Percent = 40;
  SetAcInput(true);
  ASSERT_EQ(Evaluate(), 1);
  Run([] { SuperviseCharge(); });
  ASSERT_EQ(Evaluate(), 1);
  Run([] { SuperviseCharge(); });
  ASSERT_TRUE(Line(kPin65));
  const std::string led = hh->kernel().leds.observable(1);
  ASSERT_EQ(led, "fast");
  const bool line73 = Line(kPin73);
  Run([] { return WaitForSingleObject(g_Driver.PwrActiveEvent, 0); });
  auto waiter = std::make_unique<peers::EventWaiter>(*hh, u"PwrActiveEvent");
  hh->run_for(millis(10));
  ASSERT_TRUE(waiter->waiting());
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(n % 2 == 0 ? EvaluateSilent() : EvaluateNonsense(), 0);
    EXPECT_EQ(Page(kPageAcOnline), 1);
    EXPECT_EQ(hh->kernel().leds.observable(1), led);
    EXPECT_TRUE(Line(kPin65));
    EXPECT_EQ(Line(kPin73), line73);
  }
  ASSERT_EQ(Evaluate(), 1);
  Run([] { SuperviseCharge(); });
  hh->run_for(millis(100));
  EXPECT_EQ(waiter->count(), 0u) << "nothing came or went";
  EXPECT_EQ(hh->kernel().leds.observable(1), led);
  EXPECT_TRUE(Line(kPin65));
  waiter->stop();
  ASSERT_TRUE(hh->run_until([&] { return waiter->ended(); }, seconds(3)));
}

}  // namespace
}  // namespace vh::test
