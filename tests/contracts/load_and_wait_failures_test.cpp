// A load that fails and waits that return what the monitor does not expect,
// as the device manager, the power manager, a client and the page see them.
#include <functional>

#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kGpdr1 = 0x10, kGplr1 = 0x04;

class LoadFailureTest : public ContractTest {
 public:
  Handheld& Hh() { return *hh; }
};

struct LoadFailure {
  const char* what;
  std::function<void(Kernel&)> fault;
  bool slot_power_switched_off;  // GPIO 60 made a low output before the failure
  uint8_t gauge_reload_request;  // page byte 0xBC afterwards (it held 0x5A)
};

TEST_F(LoadFailureTest, ADeviceThatFailedToStartIsNeitherOpenedNorToldOfSuspendAndResume) {
  const LoadFailure cases[] = {
      {"a window cannot be mapped",
       [](Kernel& k) { k.faults.fail_binding_to(Handheld::kCpnIntVa); }, false, 0x5A},
      {"the interrupt cannot be bound",
       [](Kernel& k) { k.faults.fail_nth(Service::InterruptInitialize, 1); }, true, 0x5A},
      {"the thread cannot be started",
       [](Kernel& k) { k.faults.fail_nth(Service::CreateThread, 1); }, true, 1},
  };
  for (const LoadFailure& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    hh->set_page_field(At("GaugeReloadRequest"), 1, 0x5A);
    hh->set_page_field(At("EventFlags"), 1, 0x40);
    const uint32_t direction_before = hh->gpio().read32(kGpdr1);
    const uint32_t levels_before = hh->gpio().read32(kGplr1);
    c.fault(hh->kernel());
    EXPECT_FALSE(hh->load_driver());
    EXPECT_EQ(0u, hh->device_context());
    EXPECT_EQ(c.gauge_reload_request, hh->page_byte(At("GaugeReloadRequest")));
    const uint32_t gpio60 = 1u << 28;
    if (c.slot_power_switched_off) {
      EXPECT_NE(0u, hh->gpio().read32(kGpdr1) & gpio60) << "GPIO 60 an output";
      EXPECT_FALSE(hh->gpio().level(SdSlot::kPowerGpio)) << "the slot unpowered";
    } else {
      EXPECT_EQ(direction_before, hh->gpio().read32(kGpdr1)) << "no pin touched";
      EXPECT_EQ(levels_before, hh->gpio().read32(kGplr1));
    }
    // A client's CreateFile finds no device.
    bool opened = hh->call([this] {
      peers::StreamClient client(*hh);
      return client.open();
    });
    EXPECT_FALSE(opened);
    // The power manager calls no power entry of a device that did not start.
    const uint64_t power_on_pulses = hh->kernel().objects.history(u"EventPowerOn").pulses;
    Suspend();
    hh->run_for(seconds(1));
    Resume();
    hh->run_for(seconds(1));
    EXPECT_EQ(0x40, hh->page_byte(At("EventFlags"))) << "neither power entry ran";
    EXPECT_EQ(power_on_pulses, hh->kernel().objects.history(u"EventPowerOn").pulses);
  }
}

struct WaitFailure {
  const char* what;
  uint32_t result;  // what the monitor's next wait returns
  bool thread_ends;
  uint64_t passes_for_two_signals;  // event passes after the odd result
};

TEST_F(ContractTest, AnOddWaitResultMakesNoPassAndOnlyAnAbandonedWaitEndsTheMonitor) {
  const WaitFailure cases[] = {
      {"abandoned", WAIT_ABANDONED, true, 0},
      {"failed", WAIT_FAILED, false, 2},
      {"a second object's index", WAIT_OBJECT_0 + 1, false, 2},
  };
  for (const WaitFailure& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    hh->set_battery_soc(60, true);
    StartMonitor();
    const uint64_t dones = interrupt_dones();
    hh->kernel().objects.inject_wait_result(c.result);
    // The monitor stands in its wait: the odd result is its next wait's,
    // after the pass this signal makes.
    SignalBattInt();
    hh->run_for(millis(500));
    EXPECT_EQ(dones + 1, interrupt_dones());
    EXPECT_EQ(c.thread_ends, hh->kernel().sched.live_threads().empty());
    EXPECT_EQ(0, flags() & (kFlagRefreshRunning | kFlagSuspendedInRefresh)) << "no refresh left half-done";
    for (int i = 0; i < 2; ++i) {
      SignalBattInt();
      hh->run_for(millis(500));
    }
    EXPECT_EQ(dones + 1 + c.passes_for_two_signals, interrupt_dones());
  }
}

}  // namespace
}  // namespace vh::test
