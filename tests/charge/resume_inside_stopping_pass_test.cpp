// The pass that stops charging at the time limit on external power: a
// suspend that lands at any step of it after it has read the external-power
// input, and the resume after it, leave a stop that no longer holds. The pass
// read the adapter before the system slept, and across the suspend the
// adapter may have been pulled and plugged in again, which lifts a stop; the
// driver cannot tell, so the next passes start a fresh cycle whether or not
// it was. (A suspend that lands before the pass reads the input lets the pass
// see the adapter after the resume; there either answer is sound.)
#include <memory>

#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kCpnDataVa = Handheld::kCpnGpioVa + CpnGpio::kData;

class ResumeInsideStoppingPassTest : public ChargeTest {
 protected:
  static void PassBody() {
    if (EvaluatePolledReading() != 0) SuperviseCharge();
  }
  void Pass() { Run([] { PassBody(); }); }

  // A battery at 40 % on external power, in a cycle whose next pass reaches
  // the time limit.
  void ReachTheTimeLimit() {
    g_Driver.Percent = 40;
    SetAcInput(true);
    Pass();
    ASSERT_EQ(g_Driver.ChargeCycleActive, 1);
    ASSERT_TRUE(Line(kPin65));
    g_Driver.ChargeTimer = kChargeTimeLimitSeconds;
  }

  // Steps (kernel calls and bus accesses) of the stopping pass alone.
  uint64_t StoppingPassSteps() {
    ReachTheTimeLimit();
    const uint64_t from = hh->kernel().sched.points();
    Pass();
    EXPECT_FALSE(Line(kPin65)) << "stopped at the limit";
    return hh->kernel().sched.points() - from;
  }

  // Whether the pass's thread has read the external-power input.
  bool PassReadTheInput(int thread) const {
    for (const auto& a : hh->bus().trace()) {
      if (!a.write && a.thread == thread && a.kernel_va == kCpnDataVa) return true;
    }
    return false;
  }

  struct Landing {
    bool suspended = false;
    bool after_reading = false;  // the pass had read the external-power input
  };
  // On a fresh handheld: the stopping pass with a suspend landing at `step`,
  // a minute asleep (the adapter pulled and plugged in again in the middle of
  // it, or left in), the resume, and the rest of the pass.
  Landing StoppingPassWithSuspendAt(uint64_t step, bool replugged) {
    TearDown();
    config.preempt_seed = step;  // with pre-emption, a requested suspend lands at the next point
    SetUp();
    ReachTheTimeLimit();
    hh->bus().set_tracing(true);
    hh->bus().clear_trace();
    auto landing = std::make_shared<Landing>();
    auto done = std::make_shared<bool>(false);
    SimThread* pass = hh->kernel().sched.spawn("monitor pass", [done] {
      PassBody();
      *done = true;
    });
    const int pass_id = pass->id;
    hh->kernel().sched.at_point(step, [this, landing, pass_id] {
      landing->after_reading = PassReadTheInput(pass_id);
      hh->request_suspend();
    });
    hh->run_until([&] { return *done || hh->suspended(); }, seconds(10));
    landing->suspended = hh->suspended();
    if (landing->suspended) {
      hh->run_for(seconds(20));
      if (replugged) {
        SetAcInput(false);
        hh->run_for(seconds(20));
        SetAcInput(true);
      }
      hh->run_for(seconds(20));
      if (hh->suspended()) hh->press_power_button();
      EXPECT_TRUE(hh->run_until([&] { return !hh->suspended(); }, seconds(10)));
    }
    EXPECT_TRUE(hh->run_until([&] { return *done; }, seconds(10))) << "the pass never finished";
    hh->bus().set_tracing(false);
    return *landing;
  }
};

TEST_F(ResumeInsideStoppingPassTest, AResumeAfterThePassReadTheAdapterLiftsItsStop) {
  const uint64_t steps = StoppingPassSteps();
  ASSERT_GT(steps, 10u);
  const struct {
    const char* name;
    bool replugged;
  } cases[] = {{"re-plugged while asleep", true}, {"adapter left in", false}};
  for (const auto& c : cases) {
    uint64_t checked = 0;
    for (uint64_t step = 1; step <= steps; ++step) {
      SCOPED_TRACE(std::string(c.name) + ", a suspend at step " + std::to_string(step) + " of " +
                   std::to_string(steps));
      const Landing l = StoppingPassWithSuspendAt(step, c.replugged);
      ASSERT_TRUE(l.suspended) << "the suspend landed inside the pass";
      EXPECT_FALSE(Line(kPin65)) << "stopped at the limit";
      if (!l.after_reading) continue;
      ++checked;
      Pass();
      EXPECT_EQ(g_Driver.ChargeCycleActive, 1) << "a new cycle after the resume";
      Pass();
      EXPECT_TRUE(Line(kPin65)) << "charging again";
      EXPECT_EQ(g_Driver.ChargeTimer, kChargeStepSeconds) << "on a fresh cycle's time";
      if (HasFailure()) return;
    }
    EXPECT_GT(checked, 0u) << "no suspend landed after the pass read the adapter";
  }
}

}  // namespace
}  // namespace vh::test
