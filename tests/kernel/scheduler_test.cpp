// The scheduler and kernel objects: virtual time, the fixed order, events,
// waits and interrupts, as the driver relies on them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/os_services.h"
#include "platform/handheld.h"
#include "platform/kernel/wide_text.h"

namespace vh::test {
namespace {

class KernelTest : public ::testing::Test {
 protected:
  Handheld hh;
  Kernel& k = hh.kernel();
  std::vector<std::string> log;

  void spawn(const std::string& name, std::function<void()> body) {
    k.sched.spawn(name, std::move(body));
  }
  void note(const std::string& what) {
    log.push_back(what + "@" + std::to_string(k.now() / kNanosPerMilli));
  }
};

TEST_F(KernelTest, SleepingThreadsRunInDeadlineOrderOnTheVirtualClock) {
  spawn("a", [&] { Sleep(30); note("a"); });
  spawn("b", [&] { Sleep(10); note("b"); Sleep(30); note("b"); });
  spawn("c", [&] { Sleep(10); note("c"); });
  hh.run_for(seconds(1));
  EXPECT_EQ(log, (std::vector<std::string>{"b@10", "c@10", "a@30", "b@40"}));
  EXPECT_EQ(k.now(), seconds(1));
}

TEST_F(KernelTest, RunUntilStopsBeforeAnythingDueAtTheTarget) {
  spawn("a", [&] { Sleep(100); note("a"); });
  hh.run_to(millis(100));
  EXPECT_TRUE(log.empty());
  hh.run_to(millis(101));
  EXPECT_EQ(log, (std::vector<std::string>{"a@100"}));
}

TEST_F(KernelTest, YieldLetsTheOthersReadyRunFirst) {
  spawn("a", [&] { note("a1"); Sleep(0); note("a2"); });
  spawn("b", [&] { note("b1"); });
  hh.run_for(millis(1));
  EXPECT_EQ(log, (std::vector<std::string>{"a1@0", "b1@0", "a2@0"}));
}

TEST_F(KernelTest, AnAutoResetEventSetWithoutWaiterIsTakenByOneWait) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, L"E");
  SetEvent(e);
  std::vector<DWORD> results;
  spawn("w", [&] {
    results.push_back(WaitForSingleObject(e, 50));
    results.push_back(WaitForSingleObject(e, 50));
  });
  hh.run_for(seconds(1));
  EXPECT_EQ(results, (std::vector<DWORD>{WAIT_OBJECT_0, WAIT_TIMEOUT}));
}

TEST_F(KernelTest, AWaitTimesOutExactlyAtItsDeadline) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Nanos woke = 0;
  DWORD r = 0;
  spawn("w", [&] {
    r = WaitForSingleObject(e, 5000);
    woke = k.now();
  });
  hh.run_for(seconds(10));
  EXPECT_EQ(r, WAIT_TIMEOUT);
  EXPECT_EQ(woke, seconds(5));
}

TEST_F(KernelTest, APulseReleasesOnlyAThreadWaitingAtThatMomentAndLeavesTheEventReset) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, L"P");
  PulseEvent(e);  // nobody waits: lost
  DWORD first = 0, second = 0;
  spawn("w", [&] {
    first = WaitForSingleObject(e, 10);
    second = WaitForSingleObject(e, 1000);
  });
  k.sched.at(millis(500), [&] { PulseEvent(e); });
  hh.run_for(seconds(2));
  EXPECT_EQ(first, WAIT_TIMEOUT);
  EXPECT_EQ(second, WAIT_OBJECT_0);
  EXPECT_EQ(k.objects.find_event(u"P")->pulses, 2u);
  EXPECT_FALSE(k.objects.find_event(u"P")->signalled);
}

TEST_F(KernelTest, OneNameIsOneEventAndClosingAHandleLeavesTheOthers) {
  HANDLE a = CreateEventW(nullptr, FALSE, FALSE, L"BATTINT");
  HANDLE b = CreateEventW(nullptr, FALSE, FALSE, L"BATTINT");
  EXPECT_NE(a, b);
  CloseHandle(a);
  DWORD r = 0;
  spawn("w", [&] { r = WaitForSingleObject(b, INFINITE); });
  hh.run_for(millis(1));
  SetEvent(b);
  hh.run_for(millis(1));
  EXPECT_EQ(r, WAIT_OBJECT_0);
  EXPECT_EQ(k.objects.find_event(u"BATTINT")->sets, 1u);
  EXPECT_FALSE(SetEvent(a)) << "a closed handle is invalid";
}

TEST_F(KernelTest, ARaisedInterruptSetsItsEventOnceUntilInterruptDone) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, L"BATTINT");
  ASSERT_TRUE(InterruptInitialize(36, e, nullptr, 0));
  EXPECT_FALSE(InterruptInitialize(36, e, nullptr, 0)) << "bound already";
  int passes = 0;
  spawn("ist", [&] {
    for (;;) {
      if (WaitForSingleObject(e, INFINITE) != WAIT_OBJECT_0) return;
      ++passes;
      Sleep(100);
      InterruptDone(36);
    }
  });
  k.sched.at(millis(10), [&] { k.interrupts.raise(36); });
  k.sched.at(millis(20), [&] { k.interrupts.raise(36); });  // while disabled: held
  k.sched.at(millis(30), [&] { k.interrupts.raise(36); });  // folded into the held one
  hh.run_for(seconds(1));
  EXPECT_EQ(passes, 2);
  EXPECT_TRUE(SetInterruptEvent(36));
  hh.run_for(seconds(1));
  EXPECT_EQ(passes, 3);
}

TEST_F(KernelTest, EachThreadHasItsOwnLastError) {
  DWORD seen_a = 0, seen_b = 0;
  spawn("a", [&] { SetLastError(87); Sleep(10); seen_a = GetLastError(); });
  spawn("b", [&] { SetLastError(50); Sleep(10); seen_b = GetLastError(); });
  hh.run_for(millis(20));
  EXPECT_EQ(seen_a, 87u);
  EXPECT_EQ(seen_b, 50u);
}

// A thread's wake-up, a callback and a device's own timer due at one moment
// fire in the order they were set, whichever kind each is.
TEST_F(KernelTest, DeadlinesOfEveryKindDueTogetherFireInTheOrderTheyWereSet) {
  struct Device {
    std::function<void(uint64_t)> fired;
    DeviceTimer timer;
    Device(std::function<void(uint64_t)> f, Scheduler& s)
        : fired(std::move(f)),
          timer(s, this, [](void* self, uint64_t tag) { static_cast<Device*>(self)->fired(tag); }) {}
  } device([&](uint64_t tag) { note("device" + std::to_string(tag)); }, k.sched);
  k.sched.at(millis(10), [&] { note("callback1"); });
  spawn("t", [&] { Sleep(10); note("thread"); });
  hh.run_for(millis(1));  // the thread's wake-up is set now, at 0 + 10 ms
  device.timer.start(millis(10), 1);
  k.sched.at(millis(10), [&] { note("callback2"); });
  device.timer.start(millis(10), 2);  // the first start still fires, in its place
  hh.run_for(seconds(1));
  EXPECT_EQ(log, (std::vector<std::string>{"callback1@10", "thread@10", "device1@10", "callback2@10", "device2@10"}));
}

TEST_F(KernelTest, ADeviceTimerGoneBeforeItsTimeNeverFires) {
  int fired = 0;
  {
    DeviceTimer timer(k.sched, &fired, [](void* count, uint64_t) { ++*static_cast<int*>(count); });
    timer.start(millis(5), 0);
  }
  DeviceTimer kept(k.sched, &fired, [](void* count, uint64_t) { ++*static_cast<int*>(count); });
  kept.start(millis(7), 0);
  hh.run_for(millis(6));
  EXPECT_EQ(fired, 0);
  hh.run_for(millis(2));
  EXPECT_EQ(fired, 1);
}

// A driver thread's time-out stands still while the system is suspended and
// keeps its place among ties when time runs again.
TEST_F(KernelTest, HeldTimeOutsKeepWhatWasLeftAndTheirOrder) {
  spawn("a", [&] { Sleep(30); note("a"); });
  spawn("b", [&] { Sleep(30); note("b"); });
  hh.run_for(millis(10));
  k.sched.pause_timeouts();
  hh.run_for(millis(100));
  EXPECT_TRUE(log.empty());
  k.sched.resume_timeouts();
  hh.run_for(millis(100));
  EXPECT_EQ(log, (std::vector<std::string>{"a@130", "b@130"}));
}

// A device with its own timer, noting when it fires.
struct NotingDevice {
  std::function<void(uint64_t)> fired;
  DeviceTimer timer;
  NotingDevice(Scheduler& s, std::function<void(uint64_t)> f)
      : fired(std::move(f)), timer(s, this, [](void* self, uint64_t tag) { static_cast<NotingDevice*>(self)->fired(tag); }) {}
};

// A thread that sleeps while no other is ready sees what falls due in its
// sleep fire at its time and in its order; a thread that a device's
// completion wakes runs then, whatever its priority, and with pre-emption on.
struct SleepAloneCase {
  const char* name;
  int woken_priority;
  std::optional<uint64_t> preempt_seed;
};

class SleepAloneTest : public ::testing::TestWithParam<SleepAloneCase> {};

TEST_P(SleepAloneTest, WhatFallsDueFiresInOrderThenRuns) {
  WorldConfig config;
  config.preempt_seed = GetParam().preempt_seed;
  Handheld hh(config);
  Kernel& k = hh.kernel();
  std::vector<std::string> log;
  auto note = [&](const std::string& what) { log.push_back(what + "@" + std::to_string(k.now() / kNanosPerMilli)); };
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  NotingDevice device(k.sched, [&](uint64_t tag) {
    note("device" + std::to_string(tag));
    if (tag == 1) k.objects.set_event(from_handle(e));
  });
  SimThread* woken = k.sched.spawn("woken", [&, e] {
    WaitForSingleObject(e, INFINITE);
    note("woken");
  });
  woken->priority = GetParam().woken_priority;
  k.sched.spawn("sleeper", [&] {
    device.timer.start(millis(4), 1);
    k.sched.at(millis(6), [&] { note("callback"); });
    Sleep(10);  // the woken thread waits by now: nobody else is ready
    note("sleeper");
    device.timer.start(millis(12), 2);
    Sleep(1);  // wakes before the device's completion is due
    note("sleeper");
  });
  hh.run_for(millis(100));
  EXPECT_EQ(log, (std::vector<std::string>{"device1@4", "woken@4", "callback@6", "sleeper@10", "sleeper@11",
                                           "device2@12"}));
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, SleepAloneTest,
    ::testing::Values(SleepAloneCase{"WokenRanksAbove", kNormalLevel - 1, std::nullopt},
                      SleepAloneCase{"WokenTies", kNormalLevel, std::nullopt},
                      SleepAloneCase{"WokenRanksBelow", kNormalLevel + 1, std::nullopt},
                      SleepAloneCase{"WokenTiesPreempting", kNormalLevel, 1},
                      SleepAloneCase{"WokenRanksAbovePreempting", kNormalLevel - 1, 2},
                      SleepAloneCase{"WokenIsRealTime", 100, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A lone sleep that ends just when a deadline set before it is due lets the
// deadline fire first; one due just after the sleep's end, or the end of the
// run, comes after the thread has gone on. A sleep with nothing due before its
// end takes a short way, which must pass by neither.
TEST_F(KernelTest, ALoneSleepEndingAtADeadlineLetsItFireFirst) {
  NotingDevice device(k.sched, [&](uint64_t tag) { note("device" + std::to_string(tag)); });
  spawn("sleeper", [&] {
    k.sched.at(millis(10), [&] { note("callback"); });
    Sleep(10);
    note("sleeper");
    device.timer.start(millis(20), 1);
    Sleep(10);
    note("sleeper");
    k.sched.at(millis(31), [&] { note("after"); });
    Sleep(10);
    note("sleeper");
    Sleep(1);
    note("sleeper");
    Sleep(19);  // ends at the end of the first run
    note("sleeper");
  });
  hh.run_to(millis(50));
  note("controller");
  hh.run_for(millis(10));
  EXPECT_EQ(log, (std::vector<std::string>{"callback@10", "sleeper@10", "device1@20", "sleeper@20", "sleeper@30",
                                           "after@31", "sleeper@31", "controller@50", "sleeper@50"}));
}

// A device's completion in a lone sleep may start its next: one due before
// the wake-up fires in the sleep, one due at the wake-up itself comes after
// the thread has gone on (it was set after the sleep began). A callback due
// with the first completion and set before it fires first.
TEST_F(KernelTest, ADeviceCompletionInALoneSleepMayStartTheNext) {
  NotingDevice* self = nullptr;
  NotingDevice device(k.sched, [&](uint64_t tag) {
    note("device" + std::to_string(tag));
    if (tag == 1) self->timer.start(millis(6), 2);
    if (tag == 2) self->timer.start(millis(10), 3);
  });
  self = &device;
  spawn("sleeper", [&] {
    k.sched.at(millis(4), [&] { note("callback"); });
    device.timer.start(millis(4), 1);
    Sleep(10);
    note("sleeper");
    device.timer.start(millis(12), 4);
    Sleep(5);  // the completion alone before the wake-up, then nothing due
    note("sleeper");
  });
  hh.run_for(millis(100));
  EXPECT_EQ(log, (std::vector<std::string>{"callback@4", "device1@4", "device2@6", "sleeper@10", "device3@10",
                                           "device4@12", "sleeper@15"}));
}

// A suspend asked for by a world event in the middle of a sleep holds what
// is left of the sleep until the resume.
TEST_F(KernelTest, ASuspendAskedForInASleepHoldsTheRestOfIt) {
  spawn("sleeper", [&] {
    Sleep(10);
    note("sleeper");
  });
  k.sched.at(millis(4), [&] { hh.request_suspend(); });
  hh.run_for(millis(100));
  EXPECT_TRUE(hh.suspended());
  EXPECT_TRUE(log.empty());
  hh.press_power_button();
  const Nanos woke = hh.now();
  hh.run_for(millis(100));
  EXPECT_EQ(log, (std::vector<std::string>{"sleeper@" + std::to_string((woke + millis(6)) / kNanosPerMilli)}));
}

// A device's own completion in a sleep is a scheduling point for the
// observers of every point and for a stop condition, which stops the run
// there; the observers of threads and the world do not see it.
TEST_F(KernelTest, ADeviceCompletionInASleepIsAPointForObserversAndStopConditionsOnly) {
  bool fired = false;
  int every_point = 0, thread_points = 0;
  NotingDevice device(k.sched, [&](uint64_t) { fired = true; });
  hh.observers.push_back([&] { every_point += fired ? 1 : 0; });
  hh.thread_observers.push_back([&] { thread_points += fired ? 1 : 0; });
  spawn("sleeper", [&] {
    device.timer.start(millis(4), 0);
    Sleep(10);
    note("sleeper");
  });
  EXPECT_TRUE(hh.run_until([&] { return fired; }, millis(100)));
  EXPECT_EQ(k.now(), millis(4));
  EXPECT_EQ(every_point, 1);
  EXPECT_EQ(thread_points, 0);
  hh.run_for(millis(100));
  EXPECT_EQ(log, (std::vector<std::string>{"sleeper@10"}));
  EXPECT_EQ(thread_points, 1) << "the sleeper's end";
  hh.observers.clear();
  hh.thread_observers.clear();
}

TEST(KernelTeardownTest, ThreadsBlockedForeverAreEndedWithTheHandheld) {
  {
    Handheld h;
    HANDLE never = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    h.kernel().sched.spawn("stuck", [never] { WaitForSingleObject(never, INFINITE); });
    h.kernel().sched.spawn("sleeper", [] { Sleep(INFINITE - 1); });
    h.kernel().sched.spawn("never started", [] {});
    h.run_for(millis(1));
    EXPECT_EQ(h.kernel().sched.live_threads().size(), 2u);
  }
  Handheld again;  // the first one is gone, threads and all
  EXPECT_TRUE(again.kernel().sched.live_threads().empty());
}

TEST(KernelDeterminismTest, TheSameRunTwiceIsTheSameRun) {
  auto run = [] {
    Handheld h;
    std::vector<Nanos> times;
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, L"X");
    for (int i = 0; i < 3; ++i) {
      h.kernel().sched.spawn("t", [&times, e, i, &h] {
        for (int n = 0; n < 5; ++n) {
          WaitForSingleObject(e, 7 + i);
          times.push_back(h.now() * 10 + i);
          SetEvent(e);
        }
      });
    }
    h.run_for(seconds(1));
    return times;
  };
  EXPECT_EQ(run(), run());
}

}  // namespace
}  // namespace vh::test
