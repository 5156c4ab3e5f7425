// The two charging time-out events exist only for the moment of the signal
// call unless another component holds them. A component that opens a name
// inside that moment (a thread of higher priority that the kernel runs at any
// step of the call) gets the event the driver created: like every event on
// the platform it must be auto-reset and start clear, or that component
// takes a time-out nobody announced, or every thread of it wakes at one
// pulse.
#include <memory>

#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class ChargeTimeoutEventsTest : public ChargeTest {};

constexpr const char16_t* kNames[] = {u"MainBatteryChargingTimeOver", u"BackupBatteryChargingTimeOver"};
constexpr int kAboveNormal = Scheduler::kNormalPriority - 1;
constexpr DWORD kErrorAlreadyExists = 183;  // the platform's ERROR_ALREADY_EXISTS

TEST_F(ChargeTimeoutEventsTest, AnOpenerDuringTheCallGetsAnAutoResetClearEvent) {
  Scheduler& sched = hh->kernel().sched;
  for (uint32_t index : {0u, 1u, 2u}) {
    SCOPED_TRACE(index);
    const uint64_t from = sched.points();
    Run([index] { return SignalChargeTimeout(index); });
    const uint64_t steps = sched.points() - from;
    ASSERT_GE(steps, 4u);  // two creates and two closes at least
    int opened_inside = 0;
    for (uint64_t step = 1; step <= steps; ++step) {
      SCOPED_TRACE(step);
      struct Seen {
        HANDLE handle[2] = {};
        bool existed[2] = {};
        DWORD first_wait[2] = {};
        bool done = false;
      };
      auto seen = std::make_shared<Seen>();
      sched.at_point(step, [&sched, seen] {
        SimThread* t = sched.spawn("component", [seen] {
          for (int n = 0; n < 2; ++n) {
            seen->handle[n] = CreateEventW(nullptr, FALSE, FALSE, reinterpret_cast<LPCWSTR>(kNames[n]));
            seen->existed[n] = GetLastError() == kErrorAlreadyExists;
            seen->first_wait[n] = WaitForSingleObject(seen->handle[n], 0);
          }
          seen->done = true;
        });
        t->priority = kAboveNormal;
      });
      Run([index] { return SignalChargeTimeout(index); });
      ASSERT_TRUE(hh->run_until([seen] { return seen->done; }, seconds(1)));
      for (int n = 0; n < 2; ++n) {
        opened_inside += seen->existed[n] ? 1 : 0;
        EXPECT_EQ(seen->first_wait[n], static_cast<DWORD>(WAIT_TIMEOUT))
            << "nothing announced to a component that opened the event " << (seen->existed[n] ? "inside" : "outside")
            << " the call";
      }
      // Two threads of the component wait on each event; one pulse of each
      // releases one of them.
      auto released = std::make_shared<int[2]>();
      for (int n = 0; n < 2; ++n) {
        for (int k = 0; k < 2; ++k) {
          SimThread* t = sched.spawn("component waiter", [seen, released, n] {
            if (WaitForSingleObject(seen->handle[n], 100) == WAIT_OBJECT_0) ++released[n];
          });
          t->priority = kAboveNormal;
        }
      }
      hh->run_for(millis(1));
      Run([] { return SignalChargeTimeout(0); });
      Run([] { return SignalChargeTimeout(1); });
      hh->run_for(millis(200));
      for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(released[n], 1) << "one pulse of an auto-reset event releases one waiter";
        Run([h = seen->handle[n]] { return CloseHandle(h); });
      }
      ASSERT_EQ(hh->kernel().objects.find_event(kNames[0]), nullptr) << "the component's handles closed";
      if (HasFailure()) return;
    }
    EXPECT_GT(opened_inside, 0) << "some step fell inside the driver's hold of an event";
  }
}

}  // namespace
}  // namespace vh::test
