// Several requests in one event pass, in the order the platform sees their
// effects: the card's block driver handled by the device manager first, then
// the option-pack event announced (a waiter of higher priority hears it at
// once), then the battery refresh, and the interrupt acknowledged last.
#include <functional>

#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

class EventPassOrderTest : public ContractTest {
 public:
  Handheld& Hh() { return *hh; }
  void SuspendAndResumeNow() { SuspendAndResume(); }

 protected:
  void SetUp() override {
    config.api17_ready = seconds(1);
    ContractTest::SetUp();
    hh->set_battery_soc(60, true);
  }
};

struct OrderCase {
  const char* what;
  bool card_loaded_first;
  std::function<void(EventPassOrderTest&)> requests;  // all arrive for one pass
  size_t device_calls;  // activations and deactivations the pass makes
};

TEST_F(EventPassOrderTest, CardFirstThenPackEventThenRefreshThenTheAcknowledgement) {
  const OrderCase cases[] = {
      {"a card arrives while a pack event and a refresh are asked for", false,
       [](EventPassOrderTest& t) {
         t.Hh().set_page_field(At("PackEventCode"), 1, 0);
         t.Hh().set_page_field(At("EventFlags"), 1,
                               kFlagCheckCard | kFlagRefresh | kFlagPackDispatch);
         t.Hh().insert_card();  // its interrupt signals the monitor
       },
       1},
      {"a resume with the card's driver loaded", true,
       [](EventPassOrderTest& t) { t.SuspendAndResumeNow(); }, 2},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    StartMonitor();
    hh->run_for(seconds(2));  // device activation is ready
    RunUntilIdle();
    if (c.card_loaded_first) {
      hh->insert_card();
      ASSERT_TRUE(hh->run_until([&] { return hh->sd_driver_loaded(); }, seconds(5)));
      RunUntilIdle();
    }
    peers::EventWaiter& plug = Waiter(u"EventOptionPackPlug", {.priority = Scheduler::kNormalPriority - 1});
    hh->run_for(millis(10));
    const DeviceManager& dm = hh->kernel().devices;
    const size_t device_calls_before = dm.history().size();
    const uint64_t dones_before = interrupt_dones();
    const Nanos from = hh->now();
    std::vector<Nanos> dones;
    auto platform_done = hh->kernel().interrupts.on_done;
    hh->kernel().interrupts.on_done = [this, &dones, platform_done](uint32_t id) {
      if (id == Handheld::kBatterySysIntr) dones.push_back(hh->now());
      if (platform_done) platform_done(id);
    };

    c.requests(*this);
    RunUntilIdle();

    ASSERT_EQ(device_calls_before + c.device_calls, dm.history().size());
    ASSERT_EQ(1u, plug.count_since(from));
    const std::vector<Nanos> refreshes = refresh_starts(from);
    ASSERT_FALSE(refreshes.empty());
    const Nanos pulse = plug.releases().back();
    for (size_t i = device_calls_before; i < dm.history().size(); ++i) {
      EXPECT_LT(dm.history()[i].t, pulse) << "device call " << i << " before the pack event";
    }
    EXPECT_LT(pulse, refreshes.front()) << "the pack event before the refresh";
    EXPECT_TRUE(dm.history().back().ok) << "the card's driver loaded in the pass";
    EXPECT_EQ(dones_before + 1, interrupt_dones());
    // The acknowledgement comes after the refresh has ended (bit 4 cleared).
    std::vector<BusAccess> flags_writes = accesses_at(kPageVa + At("EventFlags"), true, from);
    ASSERT_FALSE(flags_writes.empty());
    EXPECT_EQ(0u, flags_writes.back().value & kFlagRefreshRunning);
    ASSERT_EQ(1u, dones.size());
    EXPECT_GE(dones.front(), flags_writes.back().t) << "acknowledged after the refresh";
    hh->kernel().interrupts.on_done = platform_done;
  }
}

}  // namespace
}  // namespace vh::test
