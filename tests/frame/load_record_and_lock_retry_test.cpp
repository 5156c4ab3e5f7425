// The record the handheld's loader maps (the library's own initialiser, which
// the handheld's one load uses) is the record that every later load of the
// host starts from. And a thread that finds a lock taken tries again every
// millisecond: it has the lock within a millisecond of its release.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "driver/driver_lock.h"
#include "driver/driver_state.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

// Taken before main, before any load resets the record: g_Driver is
// constant-initialised, so this sees it as linked.
const std::array<unsigned char, sizeof(DriverState)> kAsLinked = [] {
  std::array<unsigned char, sizeof(DriverState)> bytes{};
  std::memcpy(bytes.data(), &g_Driver, sizeof g_Driver);
  return bytes;
}();

TEST(LoadRecordTest, TheLinkedRecordIsTheOneEveryLoadStartsFrom) {
  ResetDriverStateForLoad();
  EXPECT_EQ(0, std::memcmp(kAsLinked.data(), &g_Driver, sizeof g_Driver));
  EXPECT_EQ(g_Driver.OstFirstUse, 1);
  EXPECT_EQ(g_Driver.LastGoodCharge, 1600);
  EXPECT_EQ(g_Driver.LastGoodTemperature, 100);
}

using LockRetryTest = HandheldTest;

TEST_F(LockRetryTest, AWaiterHasTheLockWithinAMillisecondOfItsRelease) {
  struct Kind {
    const char* name;
    std::function<void()> acquire, release;
  };
  static DriverLock plain;
  static FairDriverLock fair;
  const Kind kinds[] = {
      {"plain", [] { AcquireDriverLock(&plain); }, [] { ReleaseDriverLock(&plain); }},
      {"fair", [] { AcquireFairDriverLock(&fair); }, [] { ReleaseFairDriverLock(&fair); }},
  };
  for (const auto& k : kinds) {
    for (DWORD hold_ms : {1u, 2u, 3u, 5u, 11u}) {
      SCOPED_TRACE(testing::Message() << k.name << " held " << hold_ms << " ms");
      plain = 0;
      fair = FairDriverLock();
      Nanos released = 0, acquired = 0;
      auto holder = [&] {
        k.acquire();
        Sleep(hold_ms);
        released = hh->now();
        k.release();
      };
      auto waiter = [&] {
        Sleep(0);  // the holder has the lock first
        k.acquire();
        acquired = hh->now();
        k.release();
      };
      ASSERT_TRUE(RunTogether({holder, waiter}));
      EXPECT_GE(acquired, released);
      EXPECT_LT(acquired - released, millis(1)) << "a retry every millisecond";
    }
  }
}

}  // namespace
}  // namespace vh::test
