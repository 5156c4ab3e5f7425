// "Event4SelfPulsed" and "EventForCDMA" are the driver's, held open for its
// life so that the platform's components that share them find them, and the
// driver itself never signals them: a component waiting on either is never
// released by anything the driver does, through passes, pack events, status
// queries, card changes, suspends and resumes, however early or late it opens
// the name.
#include <string>
#include <vector>

#include "driver/battmgr.h"
#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kCpnStatusPackSignals = 0x04, kPackRemovedSignal = 0x40;

class UnsignalledEventTest : public ContractTest, public ::testing::WithParamInterface<const char16_t*> {
 protected:
  std::u16string name() const { return GetParam(); }

  // Everything the driver signals any event for, once each.
  void ProvokeEverything() {
    hh->run_for(seconds(11));  // time-out passes, the start-up one included
    hh->set_external_power(true);
    hh->run_for(seconds(6));
    for (uint8_t code : {0, 3, 4}) AnnouncePackEvent(code);
    for (uint8_t code : {2, 4, 18, 20}) QueryPackStatus(code);
    hh->cpn_status().poke(kCpnStatusPackSignals, kPackRemovedSignal);
    QueryPackStatus(0);
    hh->cpn_status().poke(kCpnStatusPackSignals, 0);
    hh->insert_card();
    hh->run_for(seconds(2));
    SuspendAndResume();
    hh->call([] { SetSDMMCPower(0); });
    hh->remove_card();
    hh->set_external_power(false);
    hh->run_for(seconds(6));
    SuspendAndResume();
    RunUntilIdle(seconds(10));
  }
};

TEST_P(UnsignalledEventTest, NoWaiterIsEverReleased) {
  hh->set_battery_soc(60, true);
  StartMonitor();
  // One waiting from just after the driver opened the name, one that opens
  // it half a minute on, and one busy at first that comes to its wait late.
  peers::EventWaiter& early = Waiter(name());
  peers::EventWaiter& late = Waiter(name(), {.open_after_ms = 30000});
  peers::EventWaiter& busy = Waiter(name(), {.first_wait_ms = 45000});
  hh->run_for(millis(100));
  ASSERT_TRUE(early.waiting());
  ProvokeEverything();
  ASSERT_TRUE(hh->run_until([&] { return late.waiting() && busy.waiting(); }, seconds(30)));
  hh->run_for(seconds(6));  // one more time-out pass with all three waiting
  EXPECT_EQ(0u, early.count());
  EXPECT_EQ(0u, late.count());
  EXPECT_EQ(0u, busy.count());
  EXPECT_EQ(0u, early.failed_wait() + late.failed_wait() + busy.failed_wait());
  // The driver still holds the name for whoever opens it next.
  EXPECT_NE(nullptr, event(name())) << "the event went away with its waiters' handles";
}

// A component that opens the name only after the driver has created it, and
// waits at once, finds it non-signalled.
TEST_P(UnsignalledEventTest, ALateOpenerFindsItNotSignalled) {
  StartMonitor();
  ASSERT_NE(nullptr, event(name())) << "the driver opens the name at its start";
  peers::EventWaiter& w = Waiter(name());
  hh->run_for(seconds(1));
  ASSERT_TRUE(w.waiting());
  EXPECT_EQ(0u, w.count());
}

// The name is the platform's, for the components that share it: one of them
// that signals it with SetEvent releases one wait, as on every auto-reset
// event, and the event is clear again for the next.
TEST_P(UnsignalledEventTest, OthersSetEventReleasesOneWait) {
  StartMonitor();
  peers::EventWaiter& a = Waiter(name());
  peers::EventWaiter& b = Waiter(name());
  hh->run_for(millis(100));
  ASSERT_TRUE(a.waiting() && b.waiting());
  const std::u16string n = name();
  for (size_t signals = 1; signals <= 2; ++signals) {
    SCOPED_TRACE(testing::Message() << "signal " << signals);
    hh->call([n] {
      std::vector<WCHAR> wide(n.begin(), n.end());
      wide.push_back(0);
      HANDLE h = CreateEventW(nullptr, FALSE, FALSE, wide.data());
      SetEvent(h);
      CloseHandle(h);
    });
    hh->run_for(seconds(1));
    EXPECT_EQ(signals, a.count() + b.count());
  }
}

INSTANTIATE_TEST_SUITE_P(Events, UnsignalledEventTest, ::testing::Values(u"Event4SelfPulsed", u"EventForCDMA"),
                         [](const ::testing::TestParamInfo<const char16_t*>& info) {
                           return std::string(info.param, info.param + std::char_traits<char16_t>::length(info.param));
                         });

}  // namespace
}  // namespace vh::test
