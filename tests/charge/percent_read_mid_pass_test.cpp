// The platform's components read the page whenever they run, and one of
// higher priority may run at any step of a monitor pass. What it reads of
// the published percentage is the last pass's value or this pass's, never
// a value the battery does not have.
#include <memory>

#include "driver/battery_page.h"
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class PercentReadMidPassTest : public ChargeTest {
 protected:
  // The pass from the reading on, as the monitor thread runs it, with the
  // percentage it computed.
  static void Pass() {
    if (EvaluatePolledReading() != 0) {
      g_Driver.Percent = 60;
      SuperviseCharge();
      PageWriteInt32(kPageBatteryPercent, g_Driver.Percent);
    }
  }
};

TEST_F(PercentReadMidPassTest, AComponentRunningAtAnyStepReadsAPercentageTheBatteryHas) {
  Scheduler& sched = hh->kernel().sched;
  SteadyPass();  // on its own, 60 %
  const uint64_t from = sched.points();
  Run([] { Pass(); });
  const uint64_t steps = sched.points() - from;
  ASSERT_GT(steps, 10u);
  for (uint64_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE(step);
    SteadyPass();
    auto seen = std::make_shared<int32_t>(-1);
    sched.at_point(step, [&sched, seen, h = hh.get()] {
      SimThread* t = sched.spawn("page reader", [seen, h] {
        *seen = static_cast<int32_t>(h->page_int32(kPageBatteryPercent));
      });
      t->priority = Scheduler::kNormalPriority - 1;
    });
    Run([] { Pass(); });
    ASSERT_TRUE(hh->run_until([seen] { return *seen >= 0; }, seconds(1)));
    EXPECT_EQ(*seen, 60);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vh::test
