// SetSDMMCPower: the slot's power, and the block driver unloaded or handed to
// the monitor thread, for every combination of argument and card.
#include <gtest/gtest.h>

#include "driver/battery_page.h"
#include "driver/battmgr.h"
#include "sdslot/sd_activation.h"
#include "tests/sd/sd_test_support.h"

namespace vh::test {
namespace {

using PowerExportTest = SdDriverTest;

constexpr uint8_t kOtherFlags = 0xC2;  // bits the export must leave as they are

TEST_F(PowerExportTest, SwitchesTheSlotAndHandlesTheDriverByArgumentAndCard) {
  struct Case {
    const char* what;
    DWORD argument;
    bool card;
    bool slot_on_after;
    bool check_requested;  // EventFlags bit 0 set and "BATTINT" signalled
    bool unloads;
    Nanos min_time, max_time;
  };
  const Case cases[] = {
      {"on, no card", 1, false, true, false, false, 0, millis(1)},
      {"on, card", 1, true, true, true, false, millis(1000), millis(1001)},
      {"2 counts as on", 2, true, true, true, false, millis(1000), millis(1001)},
      {"off, no card", 0, false, false, false, false, 0, millis(1)},
      {"off, card", 0, true, false, false, true, 0, millis(50)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    LoadDriverAndSettle();
    // The block driver as the monitor thread would have loaded it.
    hh->insert_card();
    HANDLE h = hh->call([] { return ActivateSdDriver(); });
    ASSERT_TRUE(loaded(h));
    hh->set_page_field(kPageSdDeviceActive, 4, 1);
    if (!c.card) hh->remove_card();
    hh->gpio().write32(c.argument ? 0x28 : 0x1C, 1u << 28);  // the slot in the other state
    hh->set_page_field(kPageEventFlags, 1, kOtherFlags);
    Event* battint = hh->kernel().objects.find_event(u"BATTINT");
    uint64_t sets = battint->sets;
    int handles = battint->open_handles;

    Nanos start = hh->now();
    EXPECT_EQ(1, hh->call([&c] { return SetSDMMCPower(c.argument); }));
    Nanos took = hh->now() - start;

    EXPECT_GE(took, c.min_time);
    EXPECT_LE(took, c.max_time);
    EXPECT_EQ(c.slot_on_after, slot_power());
    EXPECT_EQ(c.check_requested ? kOtherFlags | kEventCheckCard : kOtherFlags,
              hh->page_byte(kPageEventFlags));
    EXPECT_EQ(sets + (c.check_requested ? 1 : 0), battint->sets);
    EXPECT_EQ(handles, battint->open_handles) << "its own handle is closed";
    EXPECT_EQ(!c.unloads, loaded(h));
    EXPECT_EQ(c.unloads ? 0 : 1, hh->page_int32(kPageSdDeviceActive));
    EXPECT_EQ(!c.unloads, registry().value(kSdKey, u"HDEVICE").has_value());
    EXPECT_EQ(0u, registry().open_handle_count());
  }
}

TEST_F(PowerExportTest, CheckIsRequestedOnlyAfterTheCardHadOneSecondOfPower) {
  LoadDriverAndSettle();
  hh->insert_card();
  hh->set_page_field(kPageEventFlags, 1, kOtherFlags);
  uint64_t sets = hh->kernel().objects.find_event(u"BATTINT")->sets;
  hh->kernel().sched.spawn("client", [] { SetSDMMCPower(1); });
  hh->run_for(millis(999));
  EXPECT_TRUE(slot_power());
  EXPECT_EQ(kOtherFlags, hh->page_byte(kPageEventFlags));
  EXPECT_EQ(sets, hh->kernel().objects.find_event(u"BATTINT")->sets);
  hh->run_for(millis(2));
  EXPECT_EQ(kOtherFlags | kEventCheckCard, hh->page_byte(kPageEventFlags));
  EXPECT_EQ(sets + 1, hh->kernel().objects.find_event(u"BATTINT")->sets);
}

TEST_F(PowerExportTest, OffWithoutAReadableHandleUnloadsNothing) {
  struct Case {
    const char* what;
    void (*registry_before)(Registry&);
  };
  const Case cases[] = {
      {"second off in a row", [](Registry&) {}},
      {"HDEVICE of another type", [](Registry& r) { r.preset_string(kSdKey, u"HDEVICE", u"1"); }},
      {"key cannot be opened", [](Registry& r) { r.fail_always(Registry::Op::OpenKey); }},
      {"no key", [](Registry& r) { r.erase_key(kSdKey); }},
  };
  LoadDriverAndSettle();
  hh->insert_card();
  HANDLE h = hh->call([] { return ActivateSdDriver(); });
  hh->set_page_field(kPageSdDeviceActive, 4, 1);
  ASSERT_EQ(1, hh->call([] { return SetSDMMCPower(0); }));
  ASSERT_FALSE(loaded(h));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A driver loaded since, which "HDEVICE" does not name.
    hh->gpio().write32(0x1C, 1u << 28);
    HANDLE other = hh->call([] { return ActivateDevice(L"Drivers\\sdmmc", 0); });
    ASSERT_TRUE(loaded(other));
    c.registry_before(registry());
    hh->set_page_field(kPageSdDeviceActive, 4, 1);
    uint64_t unloads = devices().unloads(u"sdmmc.dll");
    EXPECT_EQ(1, hh->call([] { return SetSDMMCPower(0); }));
    registry().clear_failures();
    EXPECT_EQ(unloads, devices().unloads(u"sdmmc.dll"));
    EXPECT_TRUE(loaded(other));
    EXPECT_EQ(0, hh->page_int32(kPageSdDeviceActive));
    EXPECT_FALSE(registry().value(kSdKey, u"HDEVICE").has_value());
    EXPECT_EQ(0u, registry().open_handle_count());
    hh->call([other] { return DeactivateDevice(other); });
  }
}

}  // namespace
}  // namespace vh::test
