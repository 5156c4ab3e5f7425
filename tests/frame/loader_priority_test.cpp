// SPI_Init on a loader thread that is not at the normal level: the driver
// raises it to normal before it does any work, so a thread between the two
// levels sees either none of the initialisation or all of it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "driver/driver_state.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

class LoaderPriorityTest : public HandheldTest {
 protected:
  static constexpr int kLoaderLevel = 6, kBetweenLevel = 4;
  void SetUp() override {
    config.loader_priority = kLoaderLevel;
    HandheldTest::SetUp();
  }
  bool EventExists(const char16_t* name) const { return hh->kernel().objects.find_event(name) != nullptr; }
};

TEST_F(LoaderPriorityTest, TheDriversThreadsRunAtTheNormalLevelWhateverTheLoadersLevel) {
  // The first of SPI_Init's own steps that a thread below normal could see.
  const uint64_t from = hh->kernel().sched.points();
  LoadDriver();
  const SimThread* monitor = hh->kernel().objects.thread_of(
      static_cast<Handle>(reinterpret_cast<uintptr_t>(g_Driver.MonitorThread)));
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->priority, Scheduler::kNormalPriority);
  const uint64_t steps = hh->kernel().sched.points() - from;
  ASSERT_GT(steps, 2u);

  // A thread between the loader's level and normal, started at each step of
  // the load in turn, finds SPI_Init not begun or finished: its first event
  // created means its last one is there too.
  for (uint64_t step = 1; step <= steps; ++step) {
    TearDown();
    SetUp();
    auto seen = std::make_shared<std::string>();
    Scheduler* sched = &hh->kernel().sched;
    sched->at_point(step, [this, sched, seen] {
      SimThread* t = sched->spawn("below normal", [this, seen] {
        *seen = !EventExists(u"BATTINT")          ? "nothing"
                : EventExists(u"WlessBattOnEvent") ? "everything"
                                                   : "a part";
      });
      t->priority = level_of_legacy(kBetweenLevel);
    });
    LoadDriver();
    ASSERT_TRUE(hh->run_until([seen] { return !seen->empty(); }, seconds(10)));
    EXPECT_NE(*seen, "a part") << "a thread below normal ran in the middle of SPI_Init, at step " << step
                               << " of " << steps;
    if (HasFailure()) return;
  }
}

TEST_F(LoaderPriorityTest, ALevelOutsideTheScaleIsRefused) {
  TearDown();  // one handheld at a time
  for (int level : {-1, 8}) {
    WorldConfig c;
    c.loader_priority = level;
    EXPECT_THROW(Handheld{c}, std::invalid_argument) << level;
  }
}

}  // namespace
}  // namespace vh::test
