// The EventFlags byte under the threads that change it and the power handler
// that lands inside their updates: a store replaces the whole byte and is
// never lost to another thread's read-modify-write; a mark that the power
// handler set once and a refresh has cleared does not come back when a later
// suspend lands inside some other update.
#include "driver/event_flags.h"
#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

class EventFlagsUpdatesTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    StartMonitor();
  }
};

TEST_F(EventFlagsUpdatesTest, AStoreReplacesTheWholeByte) {
  const struct {
    uint8_t before, stored;
  } cases[] = {{0x00, 0x03}, {0xC8, 0x03}, {0xFF, 0x00}, {0x2C, 0x11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.before) << " " << int(c.stored));
    set_flags(c.before);
    uint8_t v = c.stored;
    hh->call([v] { StoreEventFlags(v); });
    EXPECT_EQ(flags(), c.stored);
  }
}

// A component sets a bit while another stores the byte, at every step of the
// set: the store lands before the set (both bits) or after it (only the
// stored ones), never in the middle, where the set's write would undo it.
TEST_F(EventFlagsUpdatesTest, AStoreIsNeverLostInsideAnotherThreadsUpdate) {
  ForEachStep([] { SetEventFlagBits(0x80); }, [] { StoreEventFlags(0x48); },
              [&] {
                uint8_t f = flags();
                EXPECT_TRUE(f == 0x48 || f == 0xC8) << std::hex << int(f);
              });
}

// The same under seeded schedules, with the store's lock held over its
// whole update: whatever the interleaving, the last store is in the byte.
TEST_F(EventFlagsUpdatesTest, TheLastStoreIsInTheByteWhateverTheSchedule) {
  ForEachSchedule(60, [&] {
    ASSERT_TRUE(RunTogether({[] {
                               for (int i = 0; i < 3; ++i) {
                                 StoreEventFlags(0x08);
                                 StoreEventFlags(0x40);
                               }
                               StoreEventFlags(0x48);
                             },
                             [] {
                               for (int i = 0; i < 8; ++i) SetEventFlagBits(0x80);
                             }}));
    EXPECT_EQ(flags() & 0x48, 0x48) << std::hex << int(flags());
  });
}

// A store and a few sets started together, round after round: whatever the
// interleaving, no set that read the byte before the store wrote it puts
// the old byte back over the store.
TEST_F(EventFlagsUpdatesTest, ASetRacingAStoreNeverPutsTheOldByteBack) {
  ForEachSchedule(60, [&] {
    for (int round = 0; round < 20 && !HasFailure(); ++round) {
      set_flags(0x00);
      ASSERT_TRUE(RunTogether({[] { StoreEventFlags(0x48); },
                               [] {
                                 SetEventFlagBits(0x80);
                                 SetEventFlagBits(0x80);
                               }}));
      EXPECT_EQ(flags() & 0x48, 0x48) << "round " << round << ": " << std::hex << int(flags());
    }
  });
}

// A suspend inside a refresh marks it (bit 5), and the refresh after the
// resume clears the mark. A later suspend that lands inside another update,
// outside any refresh, must not bring the old mark back.
TEST_F(EventFlagsUpdatesTest, AClearedSuspendMarkStaysClearedAfterALaterSuspend) {
  // How many steps a component's update takes alone.
  set_flags(0);
  uint64_t from = hh->kernel().sched.points();
  ASSERT_TRUE(RunTogether({[] { SetEventFlagBits(0x80); }}));
  const uint64_t steps = hh->kernel().sched.points() - from;
  ASSERT_GT(steps, 2u);
  for (uint64_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE(testing::Message() << "suspend at step " << step);
    TearDown();
    config.preempt_seed = step;  // a requested suspend lands at the next point
    SetUp();
    set_flags(flags() | kEventRefreshRunning);  // as the thread stands inside a refresh
    Suspend();
    Resume();
    RunUntilIdle(seconds(10));
    ASSERT_EQ(flags() & (kEventRefreshRunning | kEventSuspendedInRefresh), 0);

    auto done = std::make_shared<bool>(false);
    Scheduler& sched = hh->kernel().sched;
    sched.at_point(step, [this] { hh->request_suspend(); });
    sched.spawn("component", [done] {
      SetEventFlagBits(0x80);
      *done = true;
    });
    ASSERT_TRUE(hh->run_until([&] { return *done || hh->suspended(); }, seconds(4)));
    if (hh->suspended()) Resume();
    ASSERT_TRUE(hh->run_until([&] { return *done; }, seconds(4)));
    EXPECT_EQ(flags() & kEventSuspendedInRefresh, 0) << "an old mark came back";
    EXPECT_EQ(flags() & 0x80, 0x80);
    RunUntilIdle(seconds(10));
    EXPECT_EQ(flags() & kEventSuspendedInRefresh, 0);
  }
}

// Two suspends inside one update: the first lands inside the write of the
// running mark (bit 4), the second inside the put-back of what the first
// set, by then with the mark in the byte, so the power-down marks the refresh
// (bit 5). That mark must survive the put-back. The monitor thread is stopped
// so that no refresh of its own clears it.
TEST_F(EventFlagsUpdatesTest, AMarkSetInsideThePutBackOfAnEarlierSuspendSurvives) {
  auto stop_monitor = [this] {
    hh->call([] {
      g_Driver.StopRequested = 1;
      SetEvent(g_Driver.BattIntEvent);
      WaitForSingleObject(g_Driver.MonitorThread, INFINITE);
    });
  };
  stop_monitor();
  set_flags(0);
  uint64_t from = hh->kernel().sched.points();
  ASSERT_TRUE(RunTogether({[] { SetEventFlagBits(kEventRefreshRunning); }}));
  const uint64_t steps = hh->kernel().sched.points() - from;
  for (uint64_t first = 1; first <= steps; ++first) {
    for (uint64_t second = 1; second <= 6; ++second) {
      SCOPED_TRACE(testing::Message() << "suspends at steps " << first << " and " << second);
      TearDown();
      config.preempt_seed = first;
      SetUp();
      stop_monitor();
      set_flags(0);
      bool marked = false;
      hh->power().on_power_state.push_back([this, &marked](bool suspended) {
        if (suspended && (flags() & kEventSuspendedInRefresh)) marked = true;
      });
      Scheduler& sched = hh->kernel().sched;
      auto done = std::make_shared<bool>(false);
      sched.at_point(first, [this] { hh->request_suspend(); });
      sched.spawn("refresh", [done] {
        SetEventFlagBits(kEventRefreshRunning);
        *done = true;
      });
      for (int round = 0; round < 2 && !*done; ++round) {
        ASSERT_TRUE(hh->run_until([&] { return *done || hh->suspended(); }, seconds(4)));
        if (!hh->suspended()) break;
        if (round == 0) sched.at_point(second, [this] { hh->request_suspend(); });
        Resume();
      }
      ASSERT_TRUE(hh->run_until([&] { return *done; }, seconds(4)));
      sched.at_point(uint64_t{1} << 60, [] {});  // no suspend left to land later
      if (hh->suspended()) Resume();
      EXPECT_TRUE(flags() & kEventRefreshRunning);
      if (marked) {
        EXPECT_TRUE(flags() & kEventSuspendedInRefresh) << "the mark was lost";
      }
    }
  }
}

}  // namespace
}  // namespace vh::test
