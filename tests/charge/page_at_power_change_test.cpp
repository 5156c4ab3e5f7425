// "PwrActiveEvent" tells the platform that external power came or went. A
// component of higher priority than the monitor runs at the signal and reads
// the page there: it finds this pass's sources and this pass's full-charge
// verdict, not the last pass's.
#include <memory>

#include "platform/peers/event_waiter.h"
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class PageAtPowerChangeTest : public ChargeTest {};

TEST_F(PageAtPowerChangeTest, AComponentWokenByThePowerChangeReadsThisPassesPage) {
  const struct {
    const char* name;
    bool ac_before, ac_after;
    uint8_t full_before;  // the last pass's verdict
    int32_t mv, ma;       // the cell as this pass reads it
  } cases[] = {
      // Full on the adapter; with the adapter gone nothing can have finished
      // a charge.
      {"adapter pulled from a full battery", true, false, 1, 4150, 10},
      // Near its charge voltage and idle, but no charger has been seen at
      // work: no full charge.
      {"adapter plugged into a rested battery", false, true, 0, 4100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteadyPass();
    SetByte(kPageFullChargeDetected, 0);
    SetPage(kPageBatteryVoltage, c.mv);
    SetPage(kPageBatteryCurrent, c.ma);
    SetAcInput(c.ac_before);
    PresetLines({{kPin65, c.full_before == 1}});  // the charger enabled or not
    if (c.full_before) {
      // The charger was seen at work, then finished: the last pass's verdict.
      SetChargingInput(true);
      ASSERT_EQ(Run([] { return EvaluatePolledReading(); }), 1);
      SetChargingInput(false);
    }
    ASSERT_EQ(Run([] { return EvaluatePolledReading(); }), 1);
    ASSERT_EQ(Byte(kPageFullChargeDetected), c.full_before);
    // The change the passes announced was taken by a component before.
    Run([] { return WaitForSingleObject(g_Driver.PwrActiveEvent, 0); });
    Handheld* h = hh.get();
    auto waiter = std::make_unique<peers::EventWaiter>(
        *hh, u"PwrActiveEvent",
        peers::EventWaiter::Timing{.priority = Scheduler::kNormalPriority - 1, .look = [h] {
                                     return h->page_field(kPageAcOnline, 4) |
                                            h->page_field(kPageFullChargeDetected, 1) << 8;
                                   }});
    hh->run_for(millis(10));
    ASSERT_TRUE(waiter->waiting());

    SetAcInput(c.ac_after);
    Run([] {
      if (EvaluatePolledReading() != 0) SuperviseCharge();
    });
    ASSERT_EQ(waiter->count(), 1u);
    const uint32_t look = waiter->looks().front();
    EXPECT_EQ(look & 0xFF, c.ac_after ? 1u : 0u) << "AcOnline";
    EXPECT_EQ(look >> 8, 0u) << "FullChargeDetected";

    waiter->stop();
    ASSERT_TRUE(hh->run_until([&] { return waiter->ended(); }, seconds(3)));
  }
}

}  // namespace
}  // namespace vh::test
