// An event pass announces the pack's event before it sets "ActiveEvent": a
// component of higher priority that wakes on "ActiveEvent" finds the
// announcement already made.
#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

using PackEventOrderTest = MonitorTest;

TEST_F(PackEventOrderTest, AnActiveEventWaiterFindsTheAnnouncementMade) {
  const struct {
    uint8_t code;
    const char16_t* pulsed;
  } cases[] = {{0, u"EventOptionPackPlug"}, {3, u"ExtendedBatteryRemoved"}, {4, u"ExtendedBatteryNormal"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.code));
    TearDown();
    SetUp();
    StartMonitor();
    const uint64_t before = pulses(c.pulsed);
    auto seen = std::make_shared<int64_t>(-1);
    std::u16string name = c.pulsed;
    SimThread* t = hh->kernel().sched.spawn("component", [this, seen, name] {
      HANDLE active = CreateEventW(nullptr, FALSE, FALSE, reinterpret_cast<LPCWSTR>(u"ActiveEvent"));
      WaitForSingleObject(active, INFINITE);
      *seen = static_cast<int64_t>(pulses(name));
      CloseHandle(active);
    });
    t->priority = Scheduler::kNormalPriority - 1;
    hh->run_for(millis(1));  // the component waits
    hh->set_page_field(kPagePackEventCode, 1, c.code);
    set_flags(flags() | kEventPackDispatch);
    SignalBattInt();
    RunUntilIdle();
    ASSERT_TRUE(hh->run_until([seen] { return *seen >= 0; }, seconds(1)));
    EXPECT_EQ(*seen, static_cast<int64_t>(before + 1));
  }
}

}  // namespace
}  // namespace vh::test
