// A suspend may come at any moment, also while the monitor thread is at its
// start. Once the thread has opened its events, so that the platform's
// components can find them, the requests of a resume stand: the pass after
// it announces the pack (pack-event code 0, which the resume leaves) to the
// components waiting on "ActiveEvent".
#include <memory>

#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

class ResumeAtMonitorStartTest : public ContractTest {
 protected:
  // Asks for a suspend at the first point after the monitor thread has
  // opened "ExtendedBatteryNormal", the last of the events it opens.
  void SuspendOnceTheEventsExist() {
    Scheduler& sched = hh->kernel().sched;
    auto watch = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> again = watch;
    *watch = [this, &sched, again] {
      if (event(u"ExtendedBatteryNormal") != nullptr) {
        hh->request_suspend();
        return;
      }
      if (auto w = again.lock()) sched.at_point(1, *w);
    };
    watch_ = watch;
    sched.at_point(1, *watch);
  }
  std::shared_ptr<std::function<void()>> watch_;
};

TEST_F(ResumeAtMonitorStartTest, TheResumesPackAnnouncementStandsOnceTheEventsExist) {
  config.preempt_seed = 1;  // a requested suspend lands at the next point
  TearDown();
  SetUp();
  peers::EventWaiter& active = Waiter(u"ActiveEvent");
  hh->run_for(millis(10));
  ASSERT_TRUE(active.waiting());
  LoadDriver();
  ASSERT_EQ(nullptr, event(u"ExtendedBatteryNormal")) << "the monitor thread has not started yet";
  SuspendOnceTheEventsExist();
  ASSERT_TRUE(hh->run_until([this] { return hh->suspended(); }, seconds(2)));
  hh->run_for(seconds(1));
  Resume();
  RunUntilIdle(seconds(10));
  hh->run_for(seconds(1));
  EXPECT_GE(active.count(), 1u) << "the pass after the resume announced no pack event";
}

}  // namespace
}  // namespace vh::test
