// When the device manager refuses to load or unload the card's block driver,
// what the platform is told afterwards: SdDeviceActive in the page, the
// "HDEVICE" value, the slot's power line and the controller's clock, and that
// the next card check tries again once the device manager agrees.
#include <functional>
#include <optional>

#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

const std::u16string kSdKey = u"Drivers\\sdmmc";
constexpr uint32_t kCpnClockEnable = 0x08, kSdClockBit = 1u << 5;

struct Outcome {
  int32_t sd_device_active;
  bool block_driver_loaded;
  bool slot_powered;
  bool sd_clock_on;
};

class CardDriverFailureTest;

struct FailureCase {
  const char* what;
  bool card_loaded_first;                 // a card in and its driver loaded before the fault
  std::function<void(DeviceManager&)> fault;
  std::function<void(CardDriverFailureTest&)> action;  // what makes the monitor load or unload
  Outcome after_failure;
  Outcome after_retry;                    // the fault cleared, the next card check
};

class CardDriverFailureTest : public ContractTest {
 public:
  Handheld& Hh() { return *hh; }
  void SuspendAndResumeNow() { SuspendAndResume(); }

 protected:
  void SetUp() override {
    config.api17_ready = seconds(1);
    ContractTest::SetUp();
    hh->set_battery_soc(60, true);
  }
  Outcome Seen() const {
    return {hh->page_int32(At("SdDeviceActive")), hh->sd_driver_loaded(),
            hh->gpio().level(SdSlot::kPowerGpio),
            (hh->cpn_clock().peek(kCpnClockEnable) & kSdClockBit) != 0};
  }
  static void ExpectOutcome(const Outcome& want, const Outcome& got) {
    EXPECT_EQ(want.sd_device_active, got.sd_device_active) << "SdDeviceActive";
    EXPECT_EQ(want.block_driver_loaded, got.block_driver_loaded) << "block driver loaded";
    EXPECT_EQ(want.slot_powered, got.slot_powered) << "GPIO 60, the slot's power";
    EXPECT_EQ(want.sd_clock_on, got.sd_clock_on) << "the SD controller's clock";
  }
  std::optional<uint32_t> HDevice() const { return hh->kernel().registry.dword(kSdKey, u"HDEVICE"); }
  // A card check at the next event pass (bit 0 stays set from the start).
  void NextCardCheck() {
    AskMonitor(kFlagCheckCard);
    RunUntilIdle();
  }
};

TEST_F(CardDriverFailureTest, ARefusedLoadOrUnloadLeavesThePageTrueAndIsTriedAgain) {
  const FailureCase cases[] = {
      {"the load fails", false, [](DeviceManager& dm) { dm.fail_activations(1); },
       [](CardDriverFailureTest& t) { t.Hh().insert_card(); },
       {0, false, true, true}, {1, true, true, true}},
      {"the unload at the card's removal is refused", true,
       [](DeviceManager& dm) { dm.refuse_unloads(true); },
       [](CardDriverFailureTest& t) { t.Hh().remove_card(); },
       {1, true, false, false}, {0, false, false, false}},
      {"the unload after a resume is refused", true,
       [](DeviceManager& dm) { dm.refuse_unloads(true); },
       [](CardDriverFailureTest& t) { t.SuspendAndResumeNow(); },
       // The block driver stays and the page says so; the slot's power went
       // off with the unload all the same. Retried: nothing to do, the card
       // is there and its driver loaded.
       {1, true, false, true}, {1, true, false, true}},
  };
  for (const FailureCase& c : cases) {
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
    const std::optional<uint32_t> hdevice_before = HDevice();
    DeviceManager& dm = hh->kernel().devices;
    c.fault(dm);
    c.action(*this);
    hh->run_for(seconds(1));
    RunUntilIdle();
    {
      SCOPED_TRACE("after the failure");
      ExpectOutcome(c.after_failure, Seen());
      if (c.card_loaded_first) {
        EXPECT_EQ(hdevice_before, HDevice()) << "an unload leaves HDEVICE alone";
      } else {
        EXPECT_EQ(std::optional<uint32_t>(0), HDevice()) << "a failed load records handle 0";
      }
    }
    dm.fail_activations(0);
    dm.refuse_unloads(false);
    NextCardCheck();
    {
      SCOPED_TRACE("after the next card check");
      ExpectOutcome(c.after_retry, Seen());
      if (hh->sd_driver_loaded()) {
        ASSERT_EQ(1u, dm.loaded().size());
        EXPECT_EQ(std::optional<uint32_t>(dm.loaded().begin()->first), HDevice());
      }
    }
  }
}

}  // namespace
}  // namespace vh::test
