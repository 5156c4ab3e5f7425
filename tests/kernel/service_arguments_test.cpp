// The arguments the system's services check or pass on, as Windows CE does:
// VirtualCopy's protection, InterruptInitialize's data block, CreateThread's
// creation flags, what keybd_event hands the keyboard input, and the
// notification LEDs read back; and pre-emption on the way out of a service.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "driver/os_services.h"
#include "platform/handheld.h"
#include "platform/kernel/nled_query.h"
#include "platform/kernel/resume_thread.h"

namespace vh::test {
namespace {

class ServiceArgumentsTest : public ::testing::Test {
 protected:
  Handheld hh;
  Kernel& k() { return hh.kernel(); }
};

struct ProtectionCase {
  const char* name;
  DWORD protect;
  bool accepted;
};

const ProtectionCase kProtections[] = {
    {"uncached read-write", PAGE_READWRITE | PAGE_NOCACHE, true},
    {"read-write", PAGE_READWRITE, true},
    {"no access", PAGE_NOACCESS, true},
    {"no access mode at all", 0, false},
    {"no mode, only uncached", PAGE_NOCACHE, false},
    {"two modes at once", PAGE_READWRITE | PAGE_NOACCESS, false},
    {"an unknown bit", PAGE_READWRITE | 0x00010000u, false},
};

TEST_F(ServiceArgumentsTest, VirtualCopyAcceptsOnlyOneAccessModeAndItsModifiers) {
  for (const ProtectionCase& c : kProtections) {
    SCOPED_TRACE(c.name);
    struct Result {
      BOOL ok;
      DWORD error;
      uint32_t window;
    };
    Result r = hh.call([&c] {
      SetLastError(0);
      LPVOID window = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
      BOOL ok = VirtualCopy(window, reinterpret_cast<LPVOID>(uintptr_t{Handheld::kCpnStatusVa}), 4096, c.protect);
      return Result{ok, GetLastError(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window))};
    });
    EXPECT_EQ(r.ok != 0, c.accepted);
    EXPECT_EQ(k().vm.calls().back().protect, c.protect);
    if (c.accepted) {
      EXPECT_EQ(k().vm.translate(r.window), Handheld::kCpnStatusVa);
    } else {
      EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      EXPECT_FALSE(k().vm.translate(r.window).has_value()) << "a refused copy binds nothing";
    }
  }
}

TEST_F(ServiceArgumentsTest, InterruptInitializePassesItsDataAndRefusesASizeWithoutIt) {
  struct Result {
    BOOL without_block, with_block, size_without_block;
    DWORD error;
  };
  Result r = hh.call([] {
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE c = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    static const uint8_t block[3] = {0x11, 0x22, 0x33};
    Result out{};
    out.without_block = InterruptInitialize(40, a, nullptr, 0);
    out.with_block = InterruptInitialize(41, b, const_cast<uint8_t*>(block), sizeof block);
    SetLastError(0);
    out.size_without_block = InterruptInitialize(42, c, nullptr, 1);
    out.error = GetLastError();
    return out;
  });
  EXPECT_TRUE(r.without_block);
  EXPECT_TRUE(k().interrupts.enable_data(40).empty());
  EXPECT_TRUE(r.with_block);
  EXPECT_EQ(k().interrupts.enable_data(41), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
  EXPECT_FALSE(r.size_without_block);
  EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(k().interrupts.bound(42));
}

DWORD WINAPI CountRun(LPVOID counter) {
  ++*static_cast<int*>(counter);
  return 0;
}

struct CreationFlagsCase {
  const char* name;
  DWORD flags;
  DWORD error;  // 0: the thread is created and runs
};

const CreationFlagsCase kCreationFlags[] = {
    {"none", 0, 0},
    {"the stack size a reservation", 0x00010000u, 0},
    {"bit 0, which threads do not have", 0x1u, ERROR_INVALID_PARAMETER},
    {"an unknown high bit", 0x80000000u, ERROR_INVALID_PARAMETER},
};

TEST_F(ServiceArgumentsTest, CreateThreadTakesOnlyTheFlagsTheSystemKnows) {
  for (const CreationFlagsCase& c : kCreationFlags) {
    SCOPED_TRACE(c.name);
    auto runs = std::make_shared<int>(0);
    struct Result {
      bool created;
      DWORD error;
    };
    Result r = hh.call([&c, runs] {
      SetLastError(0);
      HANDLE t = CreateThread(nullptr, 0, CountRun, runs.get(), c.flags, nullptr);
      DWORD error = GetLastError();
      if (t != nullptr) WaitForSingleObject(t, INFINITE);
      return Result{t != nullptr, error};
    });
    EXPECT_EQ(r.created, c.error == 0);
    EXPECT_EQ(*runs, c.error == 0 ? 1 : 0);
    if (c.error != 0) {
      EXPECT_EQ(r.error, c.error);
    }
  }
}

TEST_F(ServiceArgumentsTest, AThreadCreatedSuspendedRunsFromItsResumeOn) {
  auto runs = std::make_shared<int>(0);
  struct Result {
    int before_resume;
    DWORD first_resume, second_resume, bad_handle;
    int after_resume;
  };
  Result r = hh.call([runs] {
    Result out{};
    HANDLE t = CreateThread(nullptr, 0, CountRun, runs.get(), 0x4u, nullptr);
    Sleep(10);
    out.before_resume = *runs;
    out.first_resume = ResumeThread(t);
    out.second_resume = ResumeThread(t);
    WaitForSingleObject(t, INFINITE);
    out.after_resume = *runs;
    out.bad_handle = ResumeThread(nullptr);
    return out;
  });
  EXPECT_EQ(r.before_resume, 0);
  EXPECT_EQ(r.first_resume, 1u);
  EXPECT_EQ(r.second_resume, 0u);
  EXPECT_EQ(r.after_resume, 1);
  EXPECT_EQ(r.bad_handle, 0xFFFFFFFFu);
}

TEST_F(ServiceArgumentsTest, KeybdEventHandsTheKeyboardInputEveryFieldAsGiven) {
  hh.call([] {
    keybd_event(0x41, 0x1E, 0, 0xCAFE0001u);
    keybd_event(0x41, 0x1E, 0x0002, 0);
  });
  const auto& events = k().keyboard.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (KeyboardInput::KeyEvent{events[0].t, 0x41, 0x1E, 0, 0xCAFE0001u}));
  EXPECT_EQ(events[1], (KeyboardInput::KeyEvent{events[1].t, 0x41, 0x1E, 0x0002, 0}));
  EXPECT_FALSE(hh.suspended()) << "only the power-off key suspends";
}

TEST_F(ServiceArgumentsTest, NotificationLedsReadBackAsTheyWereSet) {
  hh.set_led_service_ready_at(0);
  struct Result {
    BOOL counted;
    UINT count;
    BOOL read_unset, read_blink, read_on, read_past_last;
    NLED_SETTINGS_INFO unset, blink, on;
  };
  Result r = hh.call([] {
    Result out{};
    NLED_COUNT_INFO count{};
    out.counted = NLedGetDeviceInfo(NLED_COUNT_INFO_ID, &count);
    out.count = count.cLeds;
    out.unset.LedNum = 1;
    out.read_unset = NLedGetDeviceInfo(NLED_SETTINGS_INFO_ID, &out.unset);
    NLED_SETTINGS_INFO set{2, 2, 500000, 200000, 300000, 0, 0};
    NLedSetDevice(NLED_SETTINGS_INFO_ID, &set);
    NLED_SETTINGS_INFO on{3, 1, 0, 0, 0, 0, 0};
    NLedSetDevice(NLED_SETTINGS_INFO_ID, &on);
    out.blink.LedNum = 2;
    out.read_blink = NLedGetDeviceInfo(NLED_SETTINGS_INFO_ID, &out.blink);
    out.on.LedNum = 3;
    out.read_on = NLedGetDeviceInfo(NLED_SETTINGS_INFO_ID, &out.on);
    NLED_SETTINGS_INFO past{};
    past.LedNum = NotificationLeds::kLedCount;
    out.read_past_last = NLedGetDeviceInfo(NLED_SETTINGS_INFO_ID, &past);
    return out;
  });
  EXPECT_TRUE(r.counted);
  EXPECT_EQ(r.count, NotificationLeds::kLedCount);
  EXPECT_TRUE(r.read_unset);
  EXPECT_EQ(r.unset.OffOnBlink, 0) << "an LED nobody has set is off";
  ASSERT_TRUE(r.read_blink);
  EXPECT_EQ(r.blink.OffOnBlink, 2);
  EXPECT_EQ(r.blink.TotalCycleTime, 500000);
  EXPECT_EQ(r.blink.OnTime, 200000);
  EXPECT_EQ(r.blink.OffTime, 300000);
  ASSERT_TRUE(r.read_on);
  EXPECT_EQ(r.on.OffOnBlink, 1);
  EXPECT_FALSE(r.read_past_last);
}

TEST_F(ServiceArgumentsTest, NotificationLedsCannotBeReadBeforeTheirServiceIsReady) {
  hh.set_led_service_ready_at(seconds(3));
  DWORD error = hh.call([] {
    NLED_SETTINGS_INFO s{};
    SetLastError(0);
    return NLedGetDeviceInfo(NLED_SETTINGS_INFO_ID, &s) ? DWORD{0} : GetLastError();
  });
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}


// A thread at the same level sees an exchange's effect before the caller's
// next statement only when the run pre-empts by a seed: the timer interrupt
// that lands just after the exchange on the handheld.
int RunsBetweenAnExchangeAndTheNextStatement(std::optional<uint64_t> seed) {
  WorldConfig config;
  config.preempt_seed = seed;
  Handheld hh(config);
  Scheduler* sched = &hh.kernel().sched;
  auto value = std::make_shared<LONG>(0), acknowledged = std::make_shared<LONG>(0);
  auto between = std::make_shared<int>(0);
  auto done = std::make_shared<bool>(false);
  sched->spawn("exchanger", [value, acknowledged, done] {
    for (LONG i = 1; i <= 200; ++i) {
      InterlockedExchange(value.get(), i);
      *acknowledged = i;
      Sleep(0);
    }
    *done = true;
  });
  sched->spawn("onlooker", [sched, value, acknowledged, between, done] {
    while (!*done) {
      if (*value != *acknowledged) ++*between;
      sched->consume(micros(100));
      sched->preemption_point();
    }
  });
  hh.run_until([done] { return *done; }, seconds(10));
  return *between;
}

TEST(ServiceExitTest, AnExchangeIsPreemptedOnItsWayOutOnlyUnderASeed) {
  EXPECT_EQ(RunsBetweenAnExchangeAndTheNextStatement(std::nullopt), 0);
  EXPECT_GT(RunsBetweenAnExchangeAndTheNextStatement(7), 0);
}

}  // namespace
}  // namespace vh::test
