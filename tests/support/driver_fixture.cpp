/*
 * Runs test bodies as threads on a simulated handheld and turns what its bus and scheduler
 * recorded into test failures. RunTogether spawns the bodies and drives the simulation until a
 * shared count shows that all have returned; ForEachStep uses it to measure a body before
 * replaying it. Both ForEach loops replace hh on every pass by calling TearDown and SetUp
 * themselves, so a pointer into the old handheld must not be kept, and a pass's closing checks run
 * at the next TearDown.
 */
#include "tests/support/driver_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>

namespace vh::test {

void HandheldTest::LoadDriver() { ASSERT_TRUE(hh->load_driver()); }

std::string HandheldTest::StrayAccesses() const {
  std::string out;
  for (const auto& a : hh->bus().stray_accesses()) {
    char line[128];
    // The width counts bytes: a 4-byte store prints as W32.
    std::snprintf(line, sizeof line, "  t=%lld ns %s%u 0x%08X (kernel 0x%08X) value 0x%X\n",
                  static_cast<long long>(a.t), a.write ? "W" : "R", a.width * 8, a.address,
                  a.kernel_va, a.value);
    out += line;
  }
  return out;
}

std::vector<BusAccess> HandheldTest::ClientTrace() const {
  const SimThread* monitor = hh->kernel().objects.thread_of(
      static_cast<Handle>(reinterpret_cast<uintptr_t>(g_Driver.MonitorThread)));
  std::vector<BusAccess> out;
  for (const auto& a : hh->bus().trace()) {
    // With no monitor thread to find, nothing is filtered and the whole trace is returned.
    if (monitor == nullptr || a.thread != monitor->id) out.push_back(a);
  }
  return out;
}

void HandheldTest::ForEachSchedule(int seeds, const std::function<void()>& body) {
  // Text that is not a number reads as 0 and is raised to 1, so at least one schedule runs.
  if (const char* env = std::getenv("BATTMGR_SCHEDULES")) seeds = std::max(1, std::atoi(env));
  for (int seed = 1; seed <= seeds; ++seed) {
    TearDown();
    config.preempt_seed = static_cast<uint64_t>(seed);
    SetUp();
    if (HasFatalFailure()) return;
    body();
    if (HasFailure()) {
      ADD_FAILURE() << "fails under the pre-emption schedule of seed " << seed
                    << " (replay it with config.preempt_seed = " << seed << ")";
      return;
    }
  }
}

void HandheldTest::ForEachStep(const std::function<void()>& first,
                               const std::function<void()>& interloper,
                               const std::function<void()>& check) {
  Scheduler* sched = &hh->kernel().sched;
  uint64_t from = sched->points();
  ASSERT_TRUE(RunTogether({first})) << "the first body alone does not return";
  // Only the difference counts: points going from 10 to 13 give 3 steps, and a body that passes
  // none leaves the loop below, and so check, unrun.
  const uint64_t steps = sched->points() - from;
  for (uint64_t step = 1; step <= steps; ++step) {
    TearDown();
    SetUp();
    if (HasFatalFailure()) return;
    // SetUp has built a new handheld, so the scheduler must be fetched again.
    sched = &hh->kernel().sched;
    auto done = std::make_shared<int>(0);
    sched->spawn("first", [&first, done] {
      first();
      ++*done;
    });
    sched->at_point(step, [sched, &interloper, done] {
      SimThread* t = sched->spawn("interloper", [&interloper, done] {
        interloper();
        ++*done;
      });
      t->priority = Scheduler::kNormalPriority - 1;
    });
    EXPECT_TRUE(hh->run_until([done] { return *done == 2; }, seconds(60)));
    check();
    if (HasFailure()) {
      ADD_FAILURE() << "fails when the interloper starts at step " << step << " of " << steps;
      return;
    }
  }
}

bool HandheldTest::RunTogether(const std::vector<std::function<void()>>& bodies, Nanos limit) {
  auto done = std::make_shared<size_t>(0);
  for (size_t i = 0; i < bodies.size(); ++i) {
    // The thread holds its own copy of the body and a share of the counter, so both outlast this
    // call if the limit ends it first.
    hh->kernel().sched.spawn("client " + std::to_string(i), [body = bodies[i], done] {
      body();
      ++*done;
    });
  }
  size_t n = bodies.size();
  return hh->run_until([done, n] { return *done == n; }, limit);
}

std::string HandheldTest::ForeignStores() const {
  std::string out;
  for (const auto& s : hh->bus().foreign_stores()) {
    char line[160];
    std::snprintf(line, sizeof line, "  t=%lld ns thread %d %s 0x%08X (kernel 0x%08X) := 0x%08X changes 0x%08X\n",
                  static_cast<long long>(s.t), s.thread, s.block.c_str(), s.address, s.kernel_va, s.value,
                  s.foreign);
    out += line;
  }
  return out;
}

void HandheldTest::TearDown() {
  if (!hh) return;
  if (expect_no_stray_accesses) {
    EXPECT_TRUE(hh->bus().stray_accesses().empty())
        << "accesses that no block decoded:\n" << StrayAccesses();
  }
  // Unloading comes before the next two checks, so that stores made while unloading are counted
  // and the driver's threads have had their chance to end.
  hh->unload_driver();
  if (expect_no_foreign_stores) {
    EXPECT_EQ(hh->bus().foreign_store_count(), 0u)
        << "stores of the driver that changed bits it does not own (the first of them):\n" << ForeignStores();
  }
  EXPECT_TRUE(hh->kernel().sched.live_threads().empty()) << "a thread outlived the unload";
  hh.reset();
}

}  // namespace vh::test
