// A suspend that lands at every step of a refresh (each kernel call and bus
// access of the monitor thread's pass): a pass stopped inside its 1-Wire
// exchanges publishes nothing after the resume (its readings straddle the
// suspend); whatever the step, the next refresh publishes afresh and the
// refresh marks end clear.
#include <gtest/gtest.h>

#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

class SuspendAtEveryStepTest : public MonitorTest {
 protected:
  void StartRefresh() {
    set_flags(flags() | kEventRefresh);
    SignalBattInt();
  }
  bool PercentWritten(Nanos from, Nanos to) const {
    for (const auto& a : hh->bus().trace()) {
      if (a.write && a.t >= from && a.t <= to && a.kernel_va >= kPageVa + kPageBatteryPercent &&
          a.kernel_va < kPageVa + kPageBatteryPercent + 4) {
        return true;
      }
    }
    return false;
  }
  bool OneWireBusy(Nanos from, Nanos to) const {
    for (const auto& a : hh->bus().trace()) {
      if (a.t >= from && a.t <= to && a.kernel_va >= OneWireMaster::kKernelVa &&
          a.kernel_va < OneWireMaster::kKernelVa + OneWireMaster::kSize) {
        return true;
      }
    }
    return false;
  }
  Nanos FirstRefreshEnd(Nanos from) const {
    for (const auto& a : accesses_at(kPageVa + kPageEventFlags, true, from)) {
      if (!(a.value & kEventRefreshRunning)) return a.t;
    }
    return -1;
  }

  // Steps (kernel calls and bus accesses) of one refresh pass.
  uint64_t RefreshSteps() {
    StartMonitor();
    uint64_t from = hh->kernel().sched.points();
    StartRefresh();
    RunUntilIdle();
    return hh->kernel().sched.points() - from;
  }
  // On a fresh handheld: a refresh with a suspend landing at `step`, a
  // minute asleep, the resume, and the passes after it.
  struct Landing {
    bool inside = false;  // the refresh was running at the suspend
    Nanos suspended_at = 0, resumed_at = 0;
  };
  Landing SuspendAtStep(uint64_t step) {
    TearDown();
    config.preempt_seed = step;  // with pre-emption, a requested suspend lands at the next point
    SetUp();
    StartMonitor();
    hh->kernel().sched.at_point(step, [this] { hh->request_suspend(); });
    StartRefresh();
    Landing l;
    EXPECT_TRUE(hh->run_until([this] { return hh->suspended(); }, seconds(4)));
    l.inside = flags() & kEventRefreshRunning;
    l.suspended_at = hh->now();
    hh->run_for(minutes(1));
    Resume();
    l.resumed_at = hh->now();
    RunUntilIdle(seconds(10));
    return l;
  }
};

TEST_F(SuspendAtEveryStepTest, TheStoppedRefreshPublishesNothingAndTheNextOneDoes) {
  const uint64_t steps = RefreshSteps();
  ASSERT_GT(steps, 10u);
  for (uint64_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE("a suspend at step " + std::to_string(step) + " of " + std::to_string(steps));
    Landing l = SuspendAtStep(step);
    if (l.inside) {
      Nanos stopped_end = FirstRefreshEnd(l.resumed_at);
      ASSERT_GT(stopped_end, 0);
      Nanos started = 0;
      for (Nanos t : refresh_starts(0)) {
        if (t <= l.suspended_at) started = t;
      }
      bool straddles = OneWireBusy(started, l.suspended_at) && OneWireBusy(l.resumed_at, stopped_end);
      if (straddles) {
        EXPECT_FALSE(PercentWritten(l.suspended_at, stopped_end)) << "the stopped pass published";
      }
    }
    auto starts = refresh_starts(l.resumed_at);
    ASSERT_FALSE(starts.empty()) << "no refresh after the resume";
    EXPECT_TRUE(PercentWritten(starts.back(), FirstRefreshEnd(starts.back())));
    EXPECT_EQ(flags() & (kEventRefreshRunning | kEventSuspendedInRefresh), 0);
    if (HasFailure()) return;
  }
}

// The power entry points change EventFlags without the lock (they cannot
// wait): a suspend that lands between the monitor thread's read and write of
// the byte must not lose what they set, the resume's requests (bits 0-2) and
// the refresh mark (bit 5).
TEST_F(SuspendAtEveryStepTest, TheResumeRequestsSurviveASuspendInsideAFlagsUpdate) {
  const uint64_t steps = RefreshSteps();
  for (uint64_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE("a suspend at step " + std::to_string(step) + " of " + std::to_string(steps));
    SuspendAtStep(step);
    EXPECT_EQ(flags() & 0x07, 0x07) << "the requests the power-up entry made stay set";
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vh::test
