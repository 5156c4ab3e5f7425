// The system's 256 thread priority levels: CeSetThreadPriority and
// CeGetThreadPriority on the levels themselves, SetThreadPriority and
// GetThreadPriority on the eight lowest as 0-7; real-time threads (below
// level 248) ranking above every thread of the old scale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/os_services.h"
#include "platform/handheld.h"
#include "platform/kernel/thread_priority.h"
#include "tests/support/case_name.h"

namespace vh::test {
namespace {

// How a thread sets its own level: through the old scale or the levels.
struct Level {
  bool legacy;  // SetThreadPriority(n), else CeSetThreadPriority(n)
  int value;
  BOOL set(HANDLE thread) const {
    return legacy ? SetThreadPriority(thread, value) : CeSetThreadPriority(thread, value);
  }
};
Level Legacy(int n) { return {true, n}; }
Level RealTime(int n) { return {false, n}; }

std::string Describe(const Level& l) {
  return (l.legacy ? "SetThreadPriority " : "CeSetThreadPriority ") + std::to_string(l.value);
}

struct SetCase {
  const char* name;
  Level set;
  bool bad_handle;  // an event's handle instead of the caller's pseudo-handle
  BOOL ok;
  DWORD error;  // the last error, after a failure
  int level;    // CeGetThreadPriority afterwards (the caller started at 251)
  int legacy;   // GetThreadPriority afterwards
};

constexpr DWORD kUntouched = 0x1234;
constexpr int kNormal = kNormalLevel, kNormalLegacy = 3;

const SetCase kSetCases[] = {
    {"time critical is 248", Legacy(0), false, TRUE, 0, 248, 0},
    {"normal is 251", Legacy(3), false, TRUE, 0, 251, 3},
    {"idle is 255", Legacy(7), false, TRUE, 0, 255, 7},
    {"highest level reads -248", RealTime(0), false, TRUE, 0, 0, -248},
    {"level 100 reads -148", RealTime(100), false, TRUE, 0, 100, -148},
    {"level 247 reads -1", RealTime(247), false, TRUE, 0, 247, -1},
    {"level 248 reads 0", RealTime(248), false, TRUE, 0, 248, 0},
    {"lowest level reads 7", RealTime(255), false, TRUE, 0, 255, 7},
    {"old scale below 0", Legacy(-1), false, FALSE, ERROR_INVALID_PARAMETER, kNormal, kNormalLegacy},
    {"old scale above 7", Legacy(8), false, FALSE, ERROR_INVALID_PARAMETER, kNormal, kNormalLegacy},
    {"a level below 0", RealTime(-1), false, FALSE, ERROR_INVALID_PARAMETER, kNormal, kNormalLegacy},
    {"a level above 255", RealTime(256), false, FALSE, ERROR_INVALID_PARAMETER, kNormal, kNormalLegacy},
    {"old scale, no thread", Legacy(2), true, FALSE, ERROR_INVALID_HANDLE, kNormal, kNormalLegacy},
    {"a level, no thread", RealTime(100), true, FALSE, ERROR_INVALID_HANDLE, kNormal, kNormalLegacy},
};

TEST(ThreadPriorityTest, TheOldScaleIsTheLowestEightAndBadArgumentsFail) {
  Handheld hh;
  for (const SetCase& c : kSetCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Describe(c.set));
    struct Seen {
      BOOL ok;
      DWORD error;
      int level, legacy;
    };
    const Seen seen = hh.call([&c] {
      HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
      SetLastError(kUntouched);
      Seen s{};
      s.ok = c.set.set(c.bad_handle ? event : CURRENT_THREAD_PSEUDO_HANDLE);
      s.error = GetLastError();
      s.level = CeGetThreadPriority(CURRENT_THREAD_PSEUDO_HANDLE);
      s.legacy = GetThreadPriority(CURRENT_THREAD_PSEUDO_HANDLE);
      CloseHandle(event);
      return s;
    });
    EXPECT_EQ(seen.ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(seen.error, c.error);
    }
    EXPECT_EQ(seen.level, c.level);
    EXPECT_EQ(seen.legacy, c.legacy);
  }
}

TEST(ThreadPriorityTest, AHandleNamingNoThreadReadsTheFailureValue) {
  Handheld hh;
  struct Seen {
    int legacy, level;
    DWORD legacy_error, level_error;
  };
  const Seen seen = hh.call([] {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Seen s{};
    SetLastError(kUntouched);
    s.legacy = GetThreadPriority(event);
    s.legacy_error = GetLastError();
    SetLastError(kUntouched);
    s.level = CeGetThreadPriority(event);
    s.level_error = GetLastError();
    CloseHandle(event);
    return s;
  });
  EXPECT_EQ(seen.legacy, THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(seen.legacy_error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(seen.level, THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(seen.level_error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A real-time creator's threads start at the normal level; through a
// thread's handle the creator reads its level and sets another.
TEST(ThreadPriorityTest, ANewThreadStartsAtNormalWhateverItsCreatorsLevel) {
  Handheld hh;
  struct Seen {
    int own_level = 0, own_legacy = 0;  // what a new thread reads of itself first
    int by_handle = 0, legacy_by_handle = 0;
    BOOL set = FALSE;
  };
  Seen untouched, set;
  const LPTHREAD_START_ROUTINE read_own = [](LPVOID p) -> DWORD {
    Seen* s = static_cast<Seen*>(p);
    s->own_level = CeGetThreadPriority(CURRENT_THREAD_PSEUDO_HANDLE);
    s->own_legacy = GetThreadPriority(CURRENT_THREAD_PSEUDO_HANDLE);
    return 0;
  };
  hh.call([&] {
    ASSERT_TRUE(CeSetThreadPriority(CURRENT_THREAD_PSEUDO_HANDLE, 100));
    // Neither runs before this thread blocks: both rank below it.
    HANDLE a = CreateThread(nullptr, 0, read_own, &untouched, 0, nullptr);
    HANDLE b = CreateThread(nullptr, 0, read_own, &set, 0, nullptr);
    untouched.by_handle = CeGetThreadPriority(a);
    untouched.legacy_by_handle = GetThreadPriority(a);
    set.set = CeSetThreadPriority(b, 150);
    set.by_handle = CeGetThreadPriority(b);
    set.legacy_by_handle = GetThreadPriority(b);
    WaitForSingleObject(a, INFINITE);
    WaitForSingleObject(b, INFINITE);
  });
  EXPECT_EQ(untouched.by_handle, kNormalLevel);
  EXPECT_EQ(untouched.legacy_by_handle, 3);
  EXPECT_EQ(untouched.own_level, kNormalLevel);
  EXPECT_EQ(untouched.own_legacy, 3);
  EXPECT_TRUE(set.set);
  EXPECT_EQ(set.by_handle, 150);
  EXPECT_EQ(set.legacy_by_handle, 150 - 248);
  EXPECT_EQ(set.own_level, 150);
  EXPECT_EQ(set.own_legacy, 150 - 248);
}

// One thread runs while another becomes ready: woken by the runner's
// SetEvent, or (with pre-emption on) by the end of its own sleep while the
// runner computes. The one that becomes ready runs at once exactly when its
// level is above the runner's.
struct RankCase {
  const char* name;
  Level runner, other;
  bool other_first;
};

// Named "other over runner" or "other under runner", by level.
const RankCase kRankCases[] = {
    {"247 over 248: a real-time thread above time critical", Legacy(0), RealTime(247), true},
    {"248 under 100: time critical below a real-time thread", RealTime(100), Legacy(0), false},
    {"100 over 200: a real-time thread above a lower one", RealTime(200), RealTime(100), true},
    {"200 under 100: a real-time thread below a higher one", RealTime(100), RealTime(200), false},
    {"0 over 251: the highest level above normal", Legacy(3), RealTime(0), true},
    {"255 under 0: idle below the highest level", RealTime(0), Legacy(7), false},
    {"250 over 251: the old scale keeps its order", Legacy(3), Legacy(2), true},
};

class RealTimeRankTest : public ::testing::TestWithParam<RankCase> {
 protected:
  std::vector<std::string> log;
  void note(Handheld& hh, const std::string& what) {
    log.push_back(what + "@" + std::to_string(hh.now() / kNanosPerMilli));
  }
};

TEST_P(RealTimeRankTest, ASignalledThreadRunsAtOnceOnlyFromAbove) {
  const RankCase& c = GetParam();
  Handheld hh;
  Scheduler& sched = hh.kernel().sched;
  HANDLE e = hh.call([] { return CreateEventW(nullptr, FALSE, FALSE, nullptr); });
  sched.spawn("other", [&, e] {
    ASSERT_TRUE(c.other.set(CURRENT_THREAD_PSEUDO_HANDLE));
    WaitForSingleObject(e, INFINITE);
    note(hh, "other");
  });
  hh.run_for(millis(1));  // waiting by now
  sched.spawn("runner", [&, e] {
    ASSERT_TRUE(c.runner.set(CURRENT_THREAD_PSEUDO_HANDLE));
    SetEvent(e);
    note(hh, "runner goes on");
  });
  hh.run_for(millis(1));
  const std::vector<std::string> at_once{"other@1", "runner goes on@1"};
  const std::vector<std::string> after{"runner goes on@1", "other@1"};
  EXPECT_EQ(log, c.other_first ? at_once : after);
}

TEST_P(RealTimeRankTest, ASleeperPreemptsOnlyARunnerBelow) {
  const RankCase& c = GetParam();
  WorldConfig config;
  config.preempt_seed = 1;
  Handheld hh(config);
  Scheduler& sched = hh.kernel().sched;
  sched.spawn("other", [&] {
    ASSERT_TRUE(c.other.set(CURRENT_THREAD_PSEUDO_HANDLE));
    Sleep(10);
    note(hh, "other");
  });
  hh.run_for(millis(1));  // asleep by now
  sched.spawn("runner", [&] {
    ASSERT_TRUE(c.runner.set(CURRENT_THREAD_PSEUDO_HANDLE));
    for (int ms = 0; ms < 300; ++ms) {  // a kernel call every millisecond
      sched.consume(millis(1));
      SetLastError(0);
    }
    note(hh, "runner done");
  });
  hh.run_for(seconds(1));
  const std::vector<std::string> at_once{"other@10", "runner done@301"};
  const std::vector<std::string> after{"runner done@301", "other@301"};
  EXPECT_EQ(log, c.other_first ? at_once : after);
}

INSTANTIATE_TEST_SUITE_P(Levels, RealTimeRankTest, ::testing::ValuesIn(kRankCases),
                         [](const auto& info) { return CaseNameOf(info.param.name, ':'); });

}  // namespace
}  // namespace vh::test
