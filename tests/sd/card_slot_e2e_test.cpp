// The slot end to end: the world inserts and removes cards and calls the
// export; the monitor thread loads and unloads the block driver.
#include <gtest/gtest.h>

#include "driver/battery_page.h"
#include "driver/battmgr.h"
#include "tests/sd/sd_test_support.h"

namespace vh::test {
namespace {

class CardSlotTest : public HandheldTest {
 protected:
  // Loaded, past the moment device activation becomes ready.
  void StartAfterActivationReady() {
    LoadDriver();
    hh->run_to(config.api17_ready + seconds(1));
  }
  bool WaitLoaded(bool loaded) {
    return hh->run_until([&] { return hh->sd_driver_loaded() == loaded; }, seconds(2));
  }
  Registry& registry() { return hh->kernel().registry; }
  uint32_t LoadedHandle() {
    const auto& loaded = hh->kernel().devices.loaded();
    return loaded.empty() ? 0 : loaded.begin()->first;
  }
  bool sd_clock() { return (hh->cpn_clock().peek(0x08) & 0x20) != 0; }
};

// The monitor thread may run the moment the power export sets "BATTINT" (a
// caller of lower priority, as a power manager's thread may be): the card
// check it is woken for must be asked for by then, even when another
// component had cleared the request bit before.
TEST_F(CardSlotTest, PowerGivenBackByALowerPriorityCallerHasTheCardChecked) {
  StartAfterActivationReady();
  hh->insert_card();
  ASSERT_TRUE(WaitLoaded(true));
  hh->call([] { SetSDMMCPower(0); });
  ASSERT_FALSE(hh->sd_driver_loaded());
  hh->run_for(seconds(6));
  hh->set_page_field(kPageEventFlags, 1, hh->page_byte(kPageEventFlags) & ~kEventCheckCard);
  hh->kernel().sched.spawn("power manager", [] { SetSDMMCPower(1); })->priority = Scheduler::kNormalPriority + 2;
  EXPECT_TRUE(WaitLoaded(true)) << "the card given power again is loaded";
  EXPECT_EQ(2u, hh->sd_driver_loads());
}

TEST_F(CardSlotTest, CardInLoadsTheBlockDriverAndCardOutUnloadsIt) {
  StartAfterActivationReady();
  EXPECT_FALSE(hh->sd_driver_loaded());
  hh->insert_card();
  ASSERT_TRUE(WaitLoaded(true));
  EXPECT_EQ(1, hh->page_int32(kPageSdDeviceActive));
  EXPECT_EQ(std::optional<uint32_t>(LoadedHandle()), registry().dword(kSdKey, u"HDEVICE"));
  EXPECT_TRUE(hh->sd_slot().powered());
  EXPECT_TRUE(hh->sd_slot().running());
  EXPECT_EQ(std::u16string(u"fatfs.dll"),
            hh->kernel().devices.loaded().begin()->second.file_system);

  hh->remove_card();
  ASSERT_TRUE(WaitLoaded(false));
  hh->run_for(millis(100));  // the rest of the pass
  EXPECT_EQ(0, hh->page_int32(kPageSdDeviceActive));
  EXPECT_FALSE(hh->sd_slot().powered());
  EXPECT_FALSE(hh->sd_slot().running());
  EXPECT_FALSE(sd_clock());
  EXPECT_EQ(1u, hh->sd_driver_loads());
  EXPECT_EQ(0u, registry().open_handle_count());

  hh->insert_card();  // and once more
  ASSERT_TRUE(WaitLoaded(true));
  EXPECT_EQ(2u, hh->sd_driver_loads());
}

TEST_F(CardSlotTest, PowerOffUnloadsAndPowerOnHasTheMonitorThreadLoadAgain) {
  StartAfterActivationReady();
  hh->insert_card();
  ASSERT_TRUE(WaitLoaded(true));
  uint32_t first = LoadedHandle();

  EXPECT_EQ(1, hh->call([] { return SetSDMMCPower(0); }));
  EXPECT_FALSE(hh->sd_driver_loaded());
  EXPECT_FALSE(hh->sd_slot().powered());
  EXPECT_EQ(0, hh->page_int32(kPageSdDeviceActive));
  EXPECT_FALSE(registry().value(kSdKey, u"HDEVICE").has_value());

  EXPECT_EQ(1, hh->call([] { return SetSDMMCPower(1); }));
  ASSERT_TRUE(WaitLoaded(true));
  hh->run_for(millis(100));
  EXPECT_NE(first, LoadedHandle());
  EXPECT_EQ(2u, hh->sd_driver_loads());
  EXPECT_EQ(1, hh->page_int32(kPageSdDeviceActive));
  EXPECT_EQ(std::optional<uint32_t>(LoadedHandle()), registry().dword(kSdKey, u"HDEVICE"));
  EXPECT_EQ(1u, hh->kernel().devices.loaded().size());
}

// The registry cannot tell the export which driver to unload just then (or
// names a load that is gone, when writing "HDEVICE" failed): the monitor
// thread's own load goes all the same, and the card that leaves later finds
// nothing loaded.
TEST_F(CardSlotTest, PowerOffUnloadsTheThreadsLoadWhenTheRegistryCannotNameIt) {
  struct Case {
    const char* what;
    void (*registry_before)(Registry&);
  };
  const Case cases[] = {
      {"key cannot be opened", [](Registry& r) { r.fail_nth(Registry::Op::OpenKey, 1); }},
      {"HDEVICE cannot be queried", [](Registry& r) { r.fail_nth(Registry::Op::QueryValue, 1); }},
      {"HDEVICE of a load that is gone", [](Registry& r) { r.preset_dword(kSdKey, u"HDEVICE", 0x7777); }},
  };
  StartAfterActivationReady();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hh->insert_card();
    ASSERT_TRUE(WaitLoaded(true));
    hh->run_for(millis(100));
    c.registry_before(registry());
    EXPECT_EQ(1, hh->call([] { return SetSDMMCPower(0); }));
    registry().clear_failures();
    EXPECT_FALSE(hh->sd_driver_loaded());
    EXPECT_EQ(0, hh->page_int32(kPageSdDeviceActive));
    hh->remove_card();
    hh->run_for(seconds(10));
    EXPECT_FALSE(hh->sd_driver_loaded());
    EXPECT_EQ(1, hh->call([] { return SetSDMMCPower(1); }));
  }
}

TEST_F(CardSlotTest, SuspendAndResumeReloadTheDriverForTheCardThatIsThen) {
  struct Case {
    const char* what;
    void (*while_suspended)(Handheld&);
    bool loaded_after;
  };
  const Case cases[] = {
      {"card stays in", [](Handheld&) {}, true},
      {"card swapped", [](Handheld& h) { h.remove_card(); h.insert_card(); }, true},
      {"card taken out", [](Handheld& h) { h.remove_card(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    StartAfterActivationReady();
    hh->insert_card();
    ASSERT_TRUE(WaitLoaded(true));
    hh->run_for(millis(100));
    uint32_t before = LoadedHandle();

    hh->press_power_button();
    ASSERT_TRUE(hh->run_until([&] { return hh->suspended(); }, seconds(1)));
    hh->run_for(seconds(30));
    c.while_suspended(*hh);
    hh->run_for(seconds(30));
    EXPECT_TRUE(hh->sd_driver_loaded()) << "nothing runs while suspended";
    hh->press_power_button();
    ASSERT_TRUE(hh->run_until([&] { return !hh->suspended(); }, seconds(1)));
    hh->run_for(seconds(1));

    EXPECT_EQ(nullptr, hh->kernel().devices.find(before)) << "the driver of before is unloaded";
    EXPECT_EQ(c.loaded_after, hh->sd_driver_loaded());
    EXPECT_EQ(c.loaded_after ? 2u : 1u, hh->sd_driver_loads());
    EXPECT_EQ(c.loaded_after ? 1 : 0, hh->page_int32(kPageSdDeviceActive));
    EXPECT_EQ(c.loaded_after, hh->sd_slot().powered());
    EXPECT_EQ(c.loaded_after, hh->sd_slot().running());
    if (c.loaded_after) {
      EXPECT_EQ(std::optional<uint32_t>(LoadedHandle()), registry().dword(kSdKey, u"HDEVICE"));
    }
    EXPECT_EQ(c.loaded_after ? 1u : 0u, hh->kernel().devices.loaded().size());
  }
}

TEST_F(CardSlotTest, CardIsLeftAloneUntilDeviceActivationIsReady) {
  LoadDriver();
  hh->set_api17_ready_at(seconds(30));
  hh->run_to(seconds(10));
  hh->insert_card();  // its interrupt wakes the thread, which does not look yet
  hh->run_to(seconds(29));
  EXPECT_FALSE(hh->sd_driver_loaded());
  EXPECT_FALSE(hh->sd_slot().powered());
  hh->run_to(seconds(31));
  hh->kernel().interrupts.set_event(Handheld::kBatterySysIntr);  // the next wake-up
  EXPECT_TRUE(WaitLoaded(true));
}

// The first iteration loads the driver for the card found at the start; the
// card leaves before device activation is ready, and its interrupt comes too
// early. No interrupt follows: the time-out passes look again once it is.
TEST_F(CardSlotTest, ACardThatLeftBeforeActivationWasReadyIsUnloadedOnceItIs) {
  hh->insert_card();
  LoadDriver();
  hh->set_api17_ready_at(seconds(30));
  ASSERT_TRUE(WaitLoaded(true));
  hh->run_to(seconds(5));
  hh->remove_card();
  hh->run_to(seconds(29));
  EXPECT_TRUE(hh->sd_driver_loaded());
  hh->run_to(seconds(40));
  EXPECT_FALSE(hh->sd_driver_loaded());
  EXPECT_EQ(0, hh->page_int32(kPageSdDeviceActive));
}

// The monitor thread wakes while a client's power-off is still unloading the
// driver: the load it then makes must not lose its "HDEVICE" to the client's
// deletion, or no later power-off could find the driver again.
TEST_F(CardSlotTest, LoadByTheThreadDuringAPowerOffKeepsItsHandle) {
  StartAfterActivationReady();
  hh->insert_card();
  ASSERT_TRUE(WaitLoaded(true));
  hh->run_for(millis(100));
  hh->kernel().devices.unload_time = millis(100);  // longer than a load
  Kernel& k = hh->kernel();
  k.sched.at(hh->now() + millis(5), [&k] { k.interrupts.set_event(Handheld::kBatterySysIntr); });
  hh->call([] { return SetSDMMCPower(0); });
  ASSERT_TRUE(WaitLoaded(true)) << "the thread found the card without a driver and loaded it";
  hh->run_for(millis(100));
  EXPECT_EQ(std::optional<uint32_t>(LoadedHandle()), registry().dword(kSdKey, u"HDEVICE"));
  EXPECT_EQ(1, hh->page_int32(kPageSdDeviceActive));

  // So the next power-off unloads it.
  hh->call([] { return SetSDMMCPower(0); });
  EXPECT_FALSE(hh->sd_driver_loaded());
}

// The block driver's own initialisation, run by the device manager on the
// monitor thread, switches the slot on through the export: the monitor thread
// goes on (no wait on a lock that it holds itself), the driver loads, and its
// handle is recorded.
TEST_F(CardSlotTest, ABlockDriverThatCallsTheExportFromItsInitialisationLoads) {
  int calls = 0;
  SdSlot& slot = hh->sd_slot();
  hh->kernel().devices.add_driver(Handheld::kSdBlockDriver, [&calls, &slot] {
    ++calls;
    SetSDMMCPower(1);
    return slot.powered() && slot.card_present();
  });
  StartAfterActivationReady();
  hh->insert_card();
  ASSERT_TRUE(hh->run_until([&] { return hh->sd_driver_loaded(); }, seconds(5)));
  EXPECT_GE(calls, 1);
  hh->run_for(seconds(1));
  EXPECT_EQ(std::optional<uint32_t>(LoadedHandle()), registry().dword(kSdKey, u"HDEVICE"));
  EXPECT_EQ(1, hh->page_int32(kPageSdDeviceActive));
  // And the monitor thread still runs its passes.
  uint32_t voltage_writes = 0;
  hh->bus().set_tracing(true);
  hh->bus().clear_trace();
  hh->run_for(seconds(12));
  for (const auto& a : hh->bus().trace()) {
    voltage_writes += a.write && a.kernel_va == 0xAFFFE000 + kPageBatteryVoltage;
  }
  EXPECT_GE(voltage_writes, 1u);
}

// A client switches the slot while the monitor thread is loading the block
// driver: neither direction waits for the load. Power-on holds the caller for
// its one second alone; power-off returns at once, and the driver that the
// load brings up is unloaded again, the slot left off.
TEST_F(CardSlotTest, TheExportNeverWaitsForALoad) {
  const struct {
    DWORD on;
    Nanos most;
  } cases[] = {{1, millis(1001)}, {0, millis(10)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on);
    TearDown();
    SetUp();
    StartAfterActivationReady();
    hh->kernel().devices.load_time = millis(500);
    hh->insert_card();
    hh->run_for(millis(200));
    ASSERT_TRUE(hh->sd_slot().powered() && !hh->sd_driver_loaded())
        << "the monitor thread is in the middle of its load";
    Nanos start = hh->now();
    hh->call([&c] { return SetSDMMCPower(c.on); });
    EXPECT_LE(hh->now() - start, c.most);
    hh->run_for(seconds(2));
    EXPECT_EQ(c.on != 0, hh->sd_driver_loaded());
    EXPECT_EQ(c.on != 0, hh->sd_slot().powered());
    EXPECT_EQ(c.on != 0, registry().value(kSdKey, u"HDEVICE").has_value());
    EXPECT_EQ(c.on != 0 ? 1 : 0, hh->page_int32(kPageSdDeviceActive));
  }
}

}  // namespace
}  // namespace vh::test
