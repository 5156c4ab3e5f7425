// Passes without a plausible reading, whether the gauge failed or read
// nonsense, switch the charger off at one count: the charger-enable line
// shows when.
#include <vector>

#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

enum class Pass {
  Failed,       // the monitor does not answer: the poll counts a failure
  Implausible,  // a reading comes, but the charge it gives is impossible
  Good,         // a plausible reading
  SuspendCut,   // a suspend cut the refresh: the poll stops without counting
};

struct Stretch {
  Pass pass;
  int count;
};

struct BlindCase {
  const char* name;
  std::vector<Stretch> runs;
  bool on_before_last;  // the charger line before the very last pass
  bool on_after;        // and after it
};

class BlindPassesTest : public ChargeTest, public testing::WithParamInterface<BlindCase> {
 protected:
  // External power steady: a good pass only selects the source and leaves
  // the charger as it is.
  void StartCharging() {
    SetAcInput(true);
    g_Driver.PowerFlags = kPowerAcPresent;
    g_Driver.ChargeEnable = 1;
    hh->call([] { return DriveChargerEnable(); });
    ASSERT_TRUE(Line(kPin65));
  }

  void RunPass(Pass pass) {
    bool failing = pass == Pass::Failed;
    bool cut = pass == Pass::SuspendCut;
    hh->set_battery_present(!failing);
    uint8_t flags = Byte(kPageEventFlags);
    SetByte(kPageEventFlags, cut ? uint8_t(flags | kEventSuspendedInRefresh)
                                 : uint8_t(flags & ~kEventSuspendedInRefresh));
    if (failing || cut) {
      uint32_t failures = g_Driver.GaugeFailCount;
      ASSERT_EQ(Run([] { return EvaluatePowerSource(); }), 0);
      ASSERT_EQ(g_Driver.GaugeFailCount, failing ? failures + 5 : failures);
    } else {
      // The reading as the gauge would have left it on the page.
      SetPage(kPageBatteryVoltage, 3800);
      SetPage(kPageRemainingCharge, pass == Pass::Good ? 800 : 7000);
      ASSERT_EQ(Run([] { return EvaluatePolledReading(); }), pass == Pass::Good ? 1 : 0);
    }
  }
};

TEST_P(BlindPassesTest, ChargerOffAtTheBlindCount) {
  const BlindCase& c = GetParam();
  StartCharging();
  std::vector<Pass> passes;
  for (const Stretch& r : c.runs) passes.insert(passes.end(), r.count, r.pass);
  for (size_t i = 0; i < passes.size(); ++i) {
    if (i + 1 == passes.size()) {
      EXPECT_EQ(Line(kPin65), c.on_before_last) << "before the last pass";
    }
    RunPass(passes[i]);
  }
  EXPECT_EQ(Line(kPin65), c.on_after);
  EXPECT_EQ(g_Driver.ChargeEnable, c.on_after ? 1 : 0);
}

// 96 failed measurements are 480, not yet above the gauge's own limit, so a
// line that goes low within the first 96 failures went low through this count.
const BlindCase kBlindCases[] = {
    {"implausible96", {{Pass::Implausible, 96}}, true, true},
    {"implausible97", {{Pass::Implausible, 97}}, true, false},
    {"failed96Implausible1", {{Pass::Failed, 96}, {Pass::Implausible, 1}}, true, false},
    {"implausible96Failed1", {{Pass::Implausible, 96}, {Pass::Failed, 1}}, true, false},
    {"alternating97",
     {{Pass::Failed, 1}, {Pass::Implausible, 1}, {Pass::Failed, 1}, {Pass::Implausible, 1},
      {Pass::Failed, 1}, {Pass::Implausible, 1}, {Pass::Failed, 1}, {Pass::Implausible, 1},
      {Pass::Implausible, 60}, {Pass::Failed, 28}, {Pass::Implausible, 1}},
     true, false},
    {"goodPassStartsAgain", {{Pass::Implausible, 96}, {Pass::Good, 1}, {Pass::Implausible, 96}}, true, true},
    {"goodPassStartsAgainFromNothing",
     {{Pass::Implausible, 96}, {Pass::Good, 1}, {Pass::Implausible, 97}}, true, false},
    {"goodPassAfterFailures", {{Pass::Failed, 50}, {Pass::Good, 1}, {Pass::Failed, 46}, {Pass::Implausible, 50}},
     true, true},
    {"suspendCutDoesNotCount", {{Pass::Implausible, 96}, {Pass::SuspendCut, 5}}, true, true},
    {"suspendCutBetween", {{Pass::Implausible, 48}, {Pass::SuspendCut, 3}, {Pass::Failed, 48}, {Pass::Implausible, 1}},
     true, false},
};

INSTANTIATE_TEST_SUITE_P(Runs, BlindPassesTest, testing::ValuesIn(kBlindCases),
                         [](const testing::TestParamInfo<BlindCase>& info) { return info.param.name; });

// Once off, more blind passes keep it off; the count stops at the cut-off, so
// however long the spell, one good pass starts it from nothing.
TEST_F(BlindPassesTest, ALongBlindSpellStaysOffAndCountsAgainAfterAGoodPass) {
  StartCharging();
  for (int pass = 1; pass <= 300; ++pass) RunPass(pass % 3 == 0 ? Pass::Failed : Pass::Implausible);
  EXPECT_FALSE(Line(kPin65));
  RunPass(Pass::Good);
  g_Driver.ChargeEnable = 1;
  hh->call([] { return DriveChargerEnable(); });
  for (int pass = 1; pass <= 96; ++pass) RunPass(Pass::Implausible);
  EXPECT_TRUE(Line(kPin65)) << "a good pass started the count again";
  RunPass(Pass::Implausible);
  EXPECT_FALSE(Line(kPin65));
}

}  // namespace
}  // namespace vh::test
