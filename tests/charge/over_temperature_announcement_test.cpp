// A temperature out of the charging range is announced on
// "BackupBatteryChargingTimeOver" while a source is there to charge, before
// the charger is stopped and before OverTemperature is set. A component of
// higher priority than the monitor that holds the event runs at the pulse:
// it finds the charger as the pass found it (GPIO 65 still high) and
// OverTemperature as the last pass left it, and only afterwards the stop and
// the flag. With no source there is no announcement, and the stop and the
// flag come all the same.
#include <memory>

#include "platform/peers/event_waiter.h"
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class OverTemperatureAnnouncementTest : public ChargeTest {};

// What the woken component looks at: OverTemperature in bit 0, the
// charger-enable line in bit 1.
constexpr uint32_t kOverTemperatureSeen = 1u << 0, kChargerOnSeen = 1u << 1;

TEST_F(OverTemperatureAnnouncementTest, AWokenComponentFindsTheChargerOnAndTheOldFlag) {
  enum class Source { Ac, PackSupply, None };
  const struct {
    const char* name;
    Source source;
    int32_t t;            // 0.1 degC
    uint8_t over_before;  // OverTemperature as the last pass left it
    bool suspends;
  } cases[] = {
      {"external power, too hot, first excursion", Source::Ac, 650, 0, false},
      {"external power, too cold, first excursion", Source::Ac, -50, 0, false},
      {"external power, hot enough to suspend", Source::Ac, 701, 0, true},
      {"external power, the excursion's second pass", Source::Ac, 650, 1, false},
      {"pack supply, too hot, first excursion", Source::PackSupply, 650, 0, false},
      {"pack supply, too cold, first excursion", Source::PackSupply, -50, 0, false},
      {"pack supply, cold enough to suspend", Source::PackSupply, -101, 0, true},
      {"no source, too hot", Source::None, 650, 0, false},
      {"no source, too cold", Source::None, -50, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteadyPass();
    SetPage(kPageAcOnline, c.source == Source::Ac ? 1 : 0);
    SetAcInput(c.source == Source::Ac);
    SetPage(kPagePackPowerOnline, c.source == Source::PackSupply ? 1 : 0);
    SetPage(kPagePackSupplyActive, c.source == Source::PackSupply ? 1 : 0);
    SetPage(kPageBatteryTemperature, c.t);
    SetByte(kPageOverTemperature, c.over_before);
    g_Driver.ChargeSource = c.source == Source::PackSupply ? 1 : 0;
    g_Driver.ChargeEnable = 1;
    g_Driver.ChargeCycleActive = 1;
    Run([] { return DriveChargerEnable(); });
    ASSERT_TRUE(Line(kPin65)) << "charging before the pass";

    Handheld* h = hh.get();
    auto waiter = std::make_unique<peers::EventWaiter>(
        *hh, u"BackupBatteryChargingTimeOver",
        peers::EventWaiter::Timing{.priority = Scheduler::kNormalPriority - 1, .look = [h] {
                                     const bool over = h->page_byte(kPageOverTemperature) == 1;
                                     return (over ? kOverTemperatureSeen : 0) |
                                            (h->gpio().level(kPin65) ? kChargerOnSeen : 0);
                                   }});
    hh->run_for(millis(10));
    ASSERT_TRUE(waiter->waiting());

    if (c.suspends) {
      EXPECT_TRUE(RunAllowingSuspend([] { SuperviseCharge(); }));
    } else {
      Run([] { SuperviseCharge(); });
    }

    if (c.source == Source::None) {
      EXPECT_EQ(waiter->count(), 0u) << "no source to charge: nothing to announce";
    } else {
      ASSERT_EQ(waiter->count(), 1u);
      EXPECT_EQ(waiter->looks().front(), kChargerOnSeen | (c.over_before == 1 ? kOverTemperatureSeen : 0))
          << "at the pulse: the charger still on, OverTemperature as the last pass left it";
    }
    EXPECT_FALSE(Line(kPin65)) << "the charger stopped after the announcement";
    EXPECT_EQ(Byte(kPageOverTemperature), 1) << "and the flag set";
    waiter->stop();
    ASSERT_TRUE(hh->run_until([&] { return waiter->ended(); }, seconds(3)));
  }
}

}  // namespace
}  // namespace vh::test
