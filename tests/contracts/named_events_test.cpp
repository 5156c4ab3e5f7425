// The driver's named events, seen by the platform's components that wait on
// them. Every event is auto-reset: one signal releases one wait, whoever else
// waits as well. A SetEvent that nobody takes stays for the next wait, so a
// component busy at that moment still hears of it; a PulseEvent reaches only
// a component already in its wait.
#include <algorithm>
#include <iterator>
#include <string>

#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

enum class Signal { Set, Pulse };
enum class Provocation {
  AcChange, PackCode0, PackCode3, PackCode4, Resume, PackStatus2, PackStatus4, PackRemovedSignal,
  // With the battery low: external power for a while and gone again (the
  // wireless module's users are told the battery is no longer good enough),
  // and another component allowing the wireless line (which is switched off
  // again at once, and the charge time-out announced).
  LowBatteryAcComesAndGoes, LowBatteryWirelessAllowed,
  // On external power, a pass with the battery below the charging range.
  FrostOnExternalPower
};

struct EventContract {
  const char* event;
  Signal signal;
  // The driver keeps its handle open for its life; the others it opens,
  // signals and closes within one call, so that without another holder the
  // event is gone again.
  bool kept_open;
  Provocation provocation;
  double soc = 60;  // the battery's state of charge, percent
  double temperature_c = 25;
};

// The companion status register's pack signals: bit 6 is the pack's removal.
constexpr uint32_t kCpnStatusPackSignals = 0x04, kPackRemovedSignal = 0x40;

const EventContract kEvents[] = {
    {"PwrActiveEvent", Signal::Set, true, Provocation::AcChange},
    {"ActiveEvent", Signal::Set, true, Provocation::PackCode0},
    {"EventOptionPackPlug", Signal::Pulse, true, Provocation::PackCode0},
    {"ExtendedBatteryRemoved", Signal::Pulse, true, Provocation::PackCode3},
    {"ExtendedBatteryNormal", Signal::Pulse, true, Provocation::PackCode4},
    {"EventPowerOn", Signal::Pulse, true, Provocation::Resume},
    {"ExtendCriticalEvent", Signal::Pulse, true, Provocation::PackStatus2},
    {"ExtendedBatteryCriticalLow", Signal::Pulse, false, Provocation::PackStatus4},
    // The status query pulses it through a handle of its own as well.
    {"ExtendedBatteryRemoved", Signal::Pulse, true, Provocation::PackRemovedSignal},
    {"WlessBattOnEvent", Signal::Set, true, Provocation::LowBatteryAcComesAndGoes, 12},
    {"MainBatteryChargingTimeOver", Signal::Pulse, false, Provocation::LowBatteryWirelessAllowed, 12},
    {"BackupBatteryChargingTimeOver", Signal::Pulse, false, Provocation::FrostOnExternalPower, 60, 5},
};

std::u16string Wide(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

class NamedEventTest : public ContractTest, public ::testing::WithParamInterface<EventContract> {
 protected:
  void SetUp() override {
    ContractTest::SetUp();
    hh->set_battery_soc(GetParam().soc, true);
    hh->set_battery_temperature_c(GetParam().temperature_c);
    StartMonitor();  // the driver has created its events before anyone opens them
    hh->run_for(seconds(6));  // past the start-up pass
    RunUntilIdle();
  }
  // Makes the driver signal the event once.
  void Provoke() {
    switch (GetParam().provocation) {
      case Provocation::AcChange:
        hh->set_external_power(!hh->external_power());
        hh->run_for(seconds(6));  // the change's interrupt, or the next time-out pass
        RunUntilIdle();
        break;
      case Provocation::PackCode0: AnnouncePackEvent(0); break;
      case Provocation::PackCode3: AnnouncePackEvent(3); break;
      case Provocation::PackCode4: AnnouncePackEvent(4); break;
      case Provocation::Resume: SuspendAndResume(); break;
      case Provocation::PackStatus2: QueryPackStatus(2); break;
      case Provocation::PackStatus4: QueryPackStatus(4); break;
      case Provocation::LowBatteryAcComesAndGoes:
        hh->set_external_power(true);
        hh->run_for(seconds(6));
        hh->set_external_power(false);
        hh->run_for(seconds(6));
        RunUntilIdle();
        break;
      case Provocation::LowBatteryWirelessAllowed:
        hh->set_page_field(At("WirelessPowerEnable"), 4, 1);
        hh->run_for(seconds(6));
        RunUntilIdle();
        break;
      case Provocation::FrostOnExternalPower:
        if (!hh->external_power()) {
          hh->set_external_power(true);
          hh->run_for(seconds(6));
          RunUntilIdle();
        }
        hh->set_battery_temperature_c(-5);
        AskMonitor(kFlagRefresh);
        RunUntilIdle();
        hh->set_battery_temperature_c(GetParam().temperature_c);
        AskMonitor(kFlagRefresh);
        RunUntilIdle();
        break;
      case Provocation::PackRemovedSignal:
        hh->cpn_status().poke(kCpnStatusPackSignals, kPackRemovedSignal);
        QueryPackStatus(0);
        hh->cpn_status().poke(kCpnStatusPackSignals, 0);
        break;
    }
  }
  std::u16string name() const { return Wide(GetParam().event); }
};

TEST_P(NamedEventTest, TwoWaitersAreFreedOneASignal) {
  peers::EventWaiter& a = Waiter(name());
  peers::EventWaiter& b = Waiter(name());
  hh->run_for(millis(100));
  ASSERT_TRUE(a.waiting() && b.waiting());
  for (size_t signals = 1; signals <= 2; ++signals) {
    SCOPED_TRACE(testing::Message() << "signal " << signals);
    Provoke();
    hh->run_for(seconds(1));
    EXPECT_EQ(signals, a.count() + b.count()) << "one wait released a signal, and the event reset";
  }
  EXPECT_EQ(0u, a.failed_wait());
  EXPECT_EQ(0u, b.failed_wait());
}

TEST_P(NamedEventTest, BusyWaiterHearsASetNotAPulse) {
  // It opened the event long before, and comes to its wait 20 s later.
  peers::EventWaiter& busy = Waiter(name(), {.first_wait_ms = 20000});
  hh->run_for(millis(100));
  ASSERT_TRUE(busy.opened());
  Provoke();
  ASSERT_FALSE(busy.waiting());
  ASSERT_TRUE(hh->run_until([&] { return busy.waiting() || busy.count() > 0; }, seconds(30)));
  hh->run_for(seconds(1));
  EXPECT_EQ(GetParam().signal == Signal::Set ? 1u : 0u, busy.count());
}

TEST_P(NamedEventTest, LateOpenerFindsOnlyAKeptSet) {
  Provoke();
  peers::EventWaiter& late = Waiter(name(), {.open_after_ms = 500});
  ASSERT_TRUE(hh->run_until([&] { return late.opened(); }, seconds(2)));
  hh->run_for(seconds(1));
  const EventContract& c = GetParam();
  EXPECT_EQ(c.signal == Signal::Set && c.kept_open ? 1u : 0u, late.count());
}

// A component of higher priority than the monitor runs the moment the event
// is set, and reads the page there: the driver has written what the signal
// announces before it signals.
struct PageAtSignal {
  EventContract event;
  const char* field;  // what the woken component reads
  uint32_t width;
  uint32_t value;     // and finds
};

const PageAtSignal kPageAtSignal[] = {
    {{"PwrActiveEvent", Signal::Set, true, Provocation::AcChange}, "AcOnline", 4, 1},
    {{"WlessBattOnEvent", Signal::Set, true, Provocation::LowBatteryAcComesAndGoes, 12},
     "WirelessBatteryOk", 1, 0},
};

class PageAtSignalTest : public NamedEventTest {};

TEST_P(PageAtSignalTest, AHigherPriorityWaiterSeesTheNewPage) {
  const PageAtSignal& c = *std::find_if(std::begin(kPageAtSignal), std::end(kPageAtSignal),
                                        [this](const PageAtSignal& p) {
                                          return std::string(p.event.event) == GetParam().event;
                                        });
  const uint32_t field = At(c.field);
  Handheld* h = hh.get();
  peers::EventWaiter& w =
      Waiter(name(), {.priority = Scheduler::kNormalPriority - 1, .look = [h, field, width = c.width] {
                        return h->page_field(field, static_cast<int>(width));
                      }});
  hh->run_for(millis(100));
  Provoke();
  hh->run_for(seconds(1));
  ASSERT_EQ(1u, w.count());
  EXPECT_EQ(c.value, w.looks().front()) << c.field;
}

INSTANTIATE_TEST_SUITE_P(Events, PageAtSignalTest,
                         ::testing::Values(kPageAtSignal[0].event, kPageAtSignal[1].event),
                         [](const ::testing::TestParamInfo<EventContract>& info) {
                           return std::string(info.param.event);
                         });

INSTANTIATE_TEST_SUITE_P(Events, NamedEventTest, ::testing::ValuesIn(kEvents),
                         [](const ::testing::TestParamInfo<EventContract>& info) {
                           return std::string(info.param.event) +
                                  (info.param.provocation == Provocation::PackRemovedSignal
                                       ? "ByQuery"
                                       : "");
                         });

// "BATTINT" is the monitor thread's own: another component that signals it
// through a handle of its own gets one event pass a signal, and signals that
// come while a pass runs are not lost but make one more pass.
TEST_F(ContractTest, SetEventOnBattIntFromAnotherComponentMakesOneEventPass) {
  hh->set_battery_soc(60, true);
  StartMonitor();
  struct Case {
    const char* what;
    int signals;         // SetEvent calls, back to back
    uint64_t passes;     // event passes they make
  };
  const Case cases[] = {
      {"one signal", 1, 1},
      {"three signals while the first pass runs", 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunUntilIdle();
    uint64_t before = interrupt_dones();
    hh->call([&c] {
      HANDLE h = CreateEventW(nullptr, FALSE, FALSE, L"BATTINT");
      for (int i = 0; i < c.signals; ++i) {
        SetEvent(h);
        Sleep(1);  // the monitor is in its pass from the first on
      }
      CloseHandle(h);
    });
    RunUntilIdle();
    hh->run_for(seconds(2));  // less than the time-out: no time-out pass
    EXPECT_EQ(before + c.passes, interrupt_dones());
  }
}

}  // namespace
}  // namespace vh::test
