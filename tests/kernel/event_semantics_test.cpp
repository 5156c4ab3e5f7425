// Events as Windows CE keeps them: an auto-reset event releases one wait and
// resets itself, a manual-reset event releases every wait and stays set until
// ResetEvent; PulseEvent releases whoever waits at that moment (one waiter of
// an auto-reset event, all of a manual-reset one) and leaves the event reset,
// so that a wait that starts later sees nothing of it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/os_services.h"
#include "platform/handheld.h"

namespace vh::test {
namespace {

constexpr DWORD kWaitMs = 1000;
constexpr DWORD kErrorAlreadyExists = 183;

enum class Op { Set, Pulse, SetThenReset };

struct EventCase {
  const char* name;
  bool manual_reset;
  Op op;
  int waiters;
  int released;          // waits that return WAIT_OBJECT_0 at the operation
  bool signalled_after;  // a wait that starts afterwards returns at once
};

const EventCase kCases[] = {
    {"auto-reset, SetEvent, nobody waits", false, Op::Set, 0, 0, true},
    {"auto-reset, SetEvent, one waits", false, Op::Set, 1, 1, false},
    {"auto-reset, SetEvent, three wait", false, Op::Set, 3, 1, false},
    {"auto-reset, PulseEvent, nobody waits", false, Op::Pulse, 0, 0, false},
    {"auto-reset, PulseEvent, one waits", false, Op::Pulse, 1, 1, false},
    {"auto-reset, PulseEvent, three wait", false, Op::Pulse, 3, 1, false},
    {"manual-reset, SetEvent, nobody waits", true, Op::Set, 0, 0, true},
    {"manual-reset, SetEvent, one waits", true, Op::Set, 1, 1, true},
    {"manual-reset, SetEvent, three wait", true, Op::Set, 3, 3, true},
    {"manual-reset, PulseEvent, nobody waits", true, Op::Pulse, 0, 0, false},
    {"manual-reset, PulseEvent, one waits", true, Op::Pulse, 1, 1, false},
    {"manual-reset, PulseEvent, three wait", true, Op::Pulse, 3, 3, false},
    {"manual-reset, SetEvent then ResetEvent, three wait", true, Op::SetThenReset, 3, 3, false},
    {"auto-reset, SetEvent then ResetEvent, nobody waits", false, Op::SetThenReset, 0, 0, false},
};

class EventSemanticsTest : public ::testing::TestWithParam<EventCase> {
 protected:
  // A thread of another component that opens the event by name and waits.
  void StartWaiter(const std::u16string& name, std::shared_ptr<std::vector<DWORD>> results) {
    hh.kernel().sched.spawn("waiter", [name, results] {
      HANDLE h = CreateEventW(nullptr, FALSE, FALSE, reinterpret_cast<LPCWSTR>(name.c_str()));
      results->push_back(WaitForSingleObject(h, kWaitMs));
      CloseHandle(h);
    }, false);
  }
  Handheld hh;
};

TEST_P(EventSemanticsTest, WaitersSeeWhatItReleases) {
  const EventCase& c = GetParam();
  const std::u16string name = u"TestEvent";
  // The creator's attributes make the event; a later open leaves them alone.
  HANDLE event = hh.call([&] {
    return CreateEventW(nullptr, c.manual_reset, FALSE, reinterpret_cast<LPCWSTR>(name.c_str()));
  });
  auto results = std::make_shared<std::vector<DWORD>>();
  for (int i = 0; i < c.waiters; ++i) StartWaiter(name, results);
  hh.run_for(millis(100));  // every waiter stands in its wait
  ASSERT_TRUE(results->empty());

  const Nanos op_at = hh.now();
  hh.call([&] {
    if (c.op == Op::Pulse) {
      PulseEvent(event);
    } else {
      SetEvent(event);
      if (c.op == Op::SetThenReset) ResetEvent(event);
    }
  });
  hh.run_for(millis(10));
  int released = 0;
  for (DWORD r : *results) released += r == WAIT_OBJECT_0 ? 1 : 0;
  EXPECT_EQ(c.released, released) << "released at the operation, at " << op_at;

  hh.run_for(millis(kWaitMs));  // the others time out
  ASSERT_EQ(static_cast<size_t>(c.waiters), results->size());
  for (DWORD r : *results) EXPECT_TRUE(r == WAIT_OBJECT_0 || r == WAIT_TIMEOUT) << r;

  // A late waiter: released at once only by an event left set.
  DWORD late = hh.call([&] { return WaitForSingleObject(event, 0); });
  EXPECT_EQ(c.signalled_after ? WAIT_OBJECT_0 : WAIT_TIMEOUT, late);
  // An auto-reset event that a wait took is reset again; a manual-reset one
  // stays as it was.
  DWORD second = hh.call([&] { return WaitForSingleObject(event, 0); });
  EXPECT_EQ(c.signalled_after && c.manual_reset ? WAIT_OBJECT_0 : WAIT_TIMEOUT, second);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventSemanticsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EventCase>& info) {
                           const EventCase& c = info.param;
                           const char* op = c.op == Op::Set ? "Set" : c.op == Op::Pulse ? "Pulse" : "SetThenReset";
                           return std::string(c.manual_reset ? "Manual" : "Auto") + op + std::to_string(c.waiters) +
                                  "Waiting";
                         });

TEST(EventOpenTest, ASecondCreateOfANameOpensTheFirstEventWithItsAttributesAndSaysSo) {
  struct Case {
    const char* what;
    bool first_manual, second_manual;
  };
  const Case cases[] = {
      {"auto-reset opened as manual-reset", false, true},
      {"manual-reset opened as auto-reset", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Handheld hh;
    struct Result {
      DWORD first_error, second_error, first_wait, second_wait;
    };
    Result r = hh.call([&c] {
      Result out{};
      SetLastError(0);
      HANDLE a = CreateEventW(nullptr, c.first_manual, FALSE, L"Shared");
      out.first_error = GetLastError();
      HANDLE b = CreateEventW(nullptr, c.second_manual, FALSE, L"Shared");
      out.second_error = GetLastError();
      SetEvent(b);
      out.first_wait = WaitForSingleObject(a, 0);
      out.second_wait = WaitForSingleObject(b, 0);
      return out;
    });
    EXPECT_EQ(0u, r.first_error);
    EXPECT_EQ(kErrorAlreadyExists, r.second_error);
    EXPECT_EQ(WAIT_OBJECT_0, r.first_wait);
    // The event keeps the first creator's kind.
    EXPECT_EQ(c.first_manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT, r.second_wait);
  }
}

}  // namespace
}  // namespace vh::test
