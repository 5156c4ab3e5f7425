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
    if (monitor == nullptr || a.thread != monitor->id) out.push_back(a);
  }
  return out;
}

void HandheldTest::ForEachSchedule(int seeds, const std::function<void()>& body) {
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

void HandheldTest::TearDown() {
  if (!hh) return;
  if (expect_no_stray_accesses) {
    EXPECT_TRUE(hh->bus().stray_accesses().empty())
        << "accesses that no block decoded:\n" << StrayAccesses();
  }
  hh->unload_driver();
  EXPECT_TRUE(hh->kernel().sched.live_threads().empty()) << "a thread outlived the unload";
  hh.reset();
}

}  // namespace vh::test
