// The scheduler as the handheld's pre-emptive kernel: priorities, the
// quantum, seeded pre-emption, time that stands still in suspend, named
// events that end with their last handle, services called from power
// handlers, and client calls that outlive their time limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/os_services.h"
#include "platform/handheld.h"

namespace vh::test {
namespace {

class PreemptionTest : public ::testing::Test {
 protected:
  std::unique_ptr<Handheld> hh = std::make_unique<Handheld>();
  std::vector<std::string> log;

  void Restart(std::optional<uint64_t> seed) {
    hh.reset();
    WorldConfig config;
    config.preempt_seed = seed;
    hh = std::make_unique<Handheld>(config);
  }
  Kernel& k() { return hh->kernel(); }
  void spawn(const std::string& name, std::function<void()> body) { k().sched.spawn(name, std::move(body)); }
  void note(const std::string& what) { log.push_back(what + "@" + std::to_string(k().now() / kNanosPerMilli)); }
  // A thread that computes for `ms` milliseconds of device time, passing a
  // pre-emption point at every millisecond.
  void compute(int ms) {
    for (int i = 0; i < ms; ++i) {
      k().sched.consume(millis(1));
      k().sched.preemption_point();
    }
  }
};

TEST_F(PreemptionTest, AWokenThreadOfHigherPriorityRunsAtOnce) {
  HANDLE e = hh->call([] { return CreateEventW(nullptr, FALSE, FALSE, nullptr); });
  spawn("high", [&, e] {
    SetThreadPriority(CURRENT_THREAD_PSEUDO_HANDLE, 2);
    WaitForSingleObject(e, INFINITE);
    note("high");
  });
  spawn("normal", [&, e] {
    note("normal sets");
    SetEvent(e);
    note("normal goes on");
  });
  hh->run_for(millis(1));
  EXPECT_EQ(log, (std::vector<std::string>{"normal sets@0", "high@0", "normal goes on@0"}));
}

TEST_F(PreemptionTest, ALowerPriorityThreadWaitsWhileAHigherOneComputes) {
  spawn("busy", [&] {
    compute(300);
    note("busy done");
  });
  spawn("low", [&] { note("low"); });
  spawn("lowers itself", [&] {
    SetThreadPriority(CURRENT_THREAD_PSEUDO_HANDLE, 4);
    note("lowered");
  });
  hh->run_for(seconds(1));
  // "low" shares busy's level, so the quantum lets it in; "lowers itself"
  // gives way at once and waits until nothing above it is ready.
  EXPECT_EQ(log, (std::vector<std::string>{"low@100", "busy done@300", "lowered@300"}));
}

TEST_F(PreemptionTest, EqualPrioritiesShareTheCpuByTheQuantum) {
  for (const char* name : {"a", "b"}) {
    spawn(name, [this, name] {
      for (int slice = 0; slice < 3; ++slice) {
        note(name);
        compute(100);
      }
    });
  }
  hh->run_for(seconds(1));
  EXPECT_EQ(log, (std::vector<std::string>{"a@0", "b@100", "a@200", "b@300", "a@400", "b@500"}));
}

// Two threads taking turns at a shared log, each step a kernel call.
std::string Interleaving(std::optional<uint64_t> seed) {
  WorldConfig config;
  config.preempt_seed = seed;
  Handheld hh(config);
  std::string order;
  for (char name : {'a', 'b', 'c'}) {
    hh.kernel().sched.spawn(std::string(1, name), [&order, name] {
      for (int i = 0; i < 20; ++i) {
        SetLastError(0);
        order += name;
      }
    });
  }
  hh.run_for(millis(1));
  return order;
}

TEST(PreemptionSeedTest, ASeedGivesOneInterleavingAndOffKeepsTheCooperativeOrder) {
  const std::string cooperative = std::string(20, 'a') + std::string(20, 'b') + std::string(20, 'c');
  EXPECT_EQ(Interleaving(std::nullopt), cooperative);
  EXPECT_EQ(Interleaving(7), Interleaving(7));
  EXPECT_NE(Interleaving(7), cooperative);
  EXPECT_NE(Interleaving(7), Interleaving(8));
}

TEST_F(PreemptionTest, ARequestedSuspendLandsAtTheNextPointWhenPreempting) {
  Restart(1);
  int steps = 0;
  spawn("driver", [&] {
    for (int i = 0; i < 10; ++i) {
      SetLastError(0);
      ++steps;
    }
  });
  k().sched.at_point(4, [this] { hh->request_suspend(); });
  hh->run_for(millis(1));
  EXPECT_TRUE(hh->suspended());
  EXPECT_EQ(steps, 3) << "the thread stopped at its fourth kernel call";
  hh->press_power_button();
  hh->run_for(millis(1));
  EXPECT_EQ(steps, 10);
}

TEST_F(PreemptionTest, TimeOutsStandStillWhileSuspended) {
  HANDLE e = hh->call([] { return CreateEventW(nullptr, FALSE, FALSE, nullptr); });
  spawn("sleeper", [&] {
    Sleep(5000);
    note("slept");
  });
  spawn("waiter", [&, e] {
    EXPECT_EQ(WaitForSingleObject(e, 3000), WAIT_TIMEOUT);
    note("timed out");
  });
  hh->run_for(seconds(1));
  hh->request_suspend();
  hh->run_for(hours(1));
  EXPECT_TRUE(log.empty());
  hh->press_power_button();
  Nanos woke = hh->now();
  hh->run_for(seconds(10));
  // Each keeps what was left of it: 2 s and 4 s after the wake.
  const std::string w = std::to_string((woke + seconds(2)) / kNanosPerMilli);
  const std::string s = std::to_string((woke + seconds(4)) / kNanosPerMilli);
  EXPECT_EQ(log, (std::vector<std::string>{"timed out@" + w, "slept@" + s}));
}

TEST_F(PreemptionTest, ANamedEventEndsWithItsLastHandle) {
  auto create = [] { return CreateEventW(nullptr, TRUE, FALSE, L"Shared"); };
  HANDLE first = hh->call(create);
  HANDLE second = hh->call(create);
  hh->call([first] { SetEvent(first); });
  hh->call([first] { CloseHandle(first); });
  ASSERT_NE(k().objects.find_event(u"Shared"), nullptr) << "one handle is still open";
  EXPECT_TRUE(k().objects.find_event(u"Shared")->signalled);
  hh->call([second] { CloseHandle(second); });
  EXPECT_EQ(k().objects.find_event(u"Shared"), nullptr);
  HANDLE again = hh->call(create);
  ASSERT_NE(k().objects.find_event(u"Shared"), nullptr);
  EXPECT_FALSE(k().objects.find_event(u"Shared")->signalled) << "a new event, in its initial state";
  EXPECT_EQ(hh->call([again] { return WaitForSingleObject(again, 0); }), WAIT_TIMEOUT);
  EXPECT_EQ(k().objects.history(u"Shared").sets, 1u) << "the name's history spans both";
}

TEST_F(PreemptionTest, ServicesCalledFromPowerHandlersAreRecorded) {
  k().power.attach_driver(
      [] {
        SetInterruptEvent(36);
        CloseHandle(CreateEventW(nullptr, FALSE, FALSE, L"FromPowerDown"));
      },
      [] { SetInterruptEvent(36); });
  hh->call([] { SetLastError(0); });  // outside a handler: not recorded
  hh->request_suspend();
  hh->run_for(seconds(1));
  hh->press_power_button();
  hh->run_for(seconds(1));
  EXPECT_EQ(k().power.handler_calls(),
            (std::map<std::string, uint64_t>{{"CloseHandle", 1}, {"CreateEventW", 1}, {"SetInterruptEvent", 2}}));
  EXPECT_EQ(k().power.handler_calls_not_allowed(), 2u);
}

TEST_F(PreemptionTest, AClientCallThatTimesOutKeepsItsStateAndFinishesLater) {
  hh->request_suspend();
  hh->run_for(seconds(1));
  // A suspended system runs no client thread: the call cannot return.
  EXPECT_THROW(hh->call([] { Sleep(10); return 42; }, seconds(5)), ClientCallTimeout);
  EXPECT_EQ(hh->pending_calls(), 1u);
  hh->press_power_button();
  hh->run_for(seconds(1));
  EXPECT_EQ(hh->pending_calls(), 0u) << "the call finished after the wake, into its own state";
  EXPECT_EQ(hh->call([] { return 7; }), 7);
}

TEST_F(PreemptionTest, AClientCallLeftPendingIsEndedWithTheHandheld) {
  HANDLE never = hh->call([] { return CreateEventW(nullptr, FALSE, FALSE, nullptr); });
  EXPECT_THROW(hh->call([never] { WaitForSingleObject(never, INFINITE); }, seconds(1)), ClientCallTimeout);
  EXPECT_EQ(hh->pending_calls(), 1u);
  hh.reset();  // ends the waiting thread where it stands
}

}  // namespace
}  // namespace vh::test
