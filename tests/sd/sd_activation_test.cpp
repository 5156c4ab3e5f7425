// Loading and unloading the SD/MMC block driver: the controller preparation,
// the driver key, the slot power and the device manager's handle.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/battery_page.h"
#include "sdslot/sd_activation.h"
#include "tests/sd/sd_test_support.h"

namespace vh::test {
namespace {

using SdActivationTest = SdDriverTest;

TEST_F(SdActivationTest, KeyHoldsTheEightValuesWhateverItHeldBefore) {
  // Left by an earlier system: wrong types, wrong data, a stale handle.
  registry().preset_dword(kSdKey, u"Prefix", 7);
  registry().preset_string(kSdKey, u"Dll", u"old.dll");
  registry().preset_string(kSdKey, u"Order", u"first");
  registry().preset_dword(kSdKey, u"FSD", 1);
  registry().preset_dword(kSdKey, u"HDEVICE", 0x1234);
  LoadDriverAndSettle();
  hh->insert_card();
  HANDLE h = hh->call([] { return ActivateSdDriver(); });
  ASSERT_NE(nullptr, h);
  EXPECT_TRUE(loaded(h));
  EXPECT_EQ(h, g_Driver.SdDeviceHandle);

  struct Expected {
    const char16_t* name;
    uint32_t type;
    uint32_t size;
    const char16_t* text;  // REG_SZ
    uint32_t number;       // REG_DWORD
  };
  const Expected table[] = {
      {u"Prefix", REG_SZ, 8, u"DSK", 0},
      {u"Dll", REG_SZ, 20, u"sdmmc.dll", 0},
      {u"FriendlyName", REG_SZ, 48, u"SDCard/MMC Block Driver", 0},
      {u"Order", REG_DWORD, 4, nullptr, 0},
      {u"Ioctl", REG_DWORD, 4, nullptr, 4},
      {u"FSD", REG_SZ, 20, u"fatfs.dll", 0},
      {u"Key", REG_SZ, 28, u"Drivers\\sdmmc", 0},
      {u"HDEVICE", REG_DWORD, 4, nullptr, from_handle(h)},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(to_utf8(e.name));
    auto v = registry().value(kSdKey, e.name);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(e.type, v->type);
    EXPECT_EQ(e.size, v->data.size());
    if (e.text != nullptr) {
      EXPECT_EQ(std::u16string(e.text), registry().string(kSdKey, e.name));
      EXPECT_EQ(0, v->data[v->data.size() - 1] | v->data[v->data.size() - 2]) << "terminated";
    } else {
      EXPECT_EQ(e.number, registry().dword(kSdKey, e.name));
    }
  }
  EXPECT_EQ(8u, registry().value_names(kSdKey).size());
  EXPECT_EQ(0u, registry().open_handle_count()) << "every key handle is closed";
  EXPECT_EQ(nullptr, g_Driver.SdKeyHandle);
}

TEST_F(SdActivationTest, PreparesTheControllerAndTheKeyBeforePoweringTheSlot) {
  LoadDriverAndSettle();
  hh->insert_card();
  // What the world sees at the moment GPIO 60 rises.
  bool key_ready_at_power_on = false, loaded_at_power_on = true;
  hh->gpio().on_level_change.push_back([&](int pin, bool level) {
    if (pin != SdSlot::kPowerGpio || !level) return;
    key_ready_at_power_on = registry().string(kSdKey, u"Key").has_value();
    loaded_at_power_on = hh->sd_driver_loaded();
  });
  // What the boot loader's card probe left in the bits the driver ORs into.
  const uint32_t before40 = hh->sd_slot().peek(0x40), before64 = hh->sd_slot().peek(0x64);
  hh->bus().set_tracing(true);
  hh->call([] { return ActivateSdDriver(); });
  hh->bus().set_tracing(false);
  EXPECT_TRUE(key_ready_at_power_on);
  EXPECT_FALSE(loaded_at_power_on);
  EXPECT_TRUE(hh->sd_driver_loaded());

  std::vector<std::pair<uint32_t, uint32_t>> sdc_writes;
  bool clock_before_controller = false;
  for (const auto& a : hh->bus().trace()) {
    if (a.write && a.kernel_va == Handheld::kCpnPllVa + 0x08 && sdc_writes.empty()) {
      clock_before_controller = (a.value & 0x20) != 0;
    }
    if (a.write && a.kernel_va >= SdSlot::kKernelVa && a.kernel_va < SdSlot::kKernelVa + 0x100) {
      sdc_writes.emplace_back(a.kernel_va - SdSlot::kKernelVa, a.value);
    }
  }
  EXPECT_TRUE(clock_before_controller);
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0x30, 2}, {0x38, 0}, {0x3C, 0}, {0x40, before40 | 0xFFF}, {0x54, 0x2000},
      {0x58, 0}, {0x5C, 0x4000}, {0x64, before64 | 0xFFF}};
  EXPECT_EQ(expected, sdc_writes);
}

TEST_F(SdActivationTest, DrainEmptiesTheReceiveFifoAndGivesUpOnAStuckStatus) {
  struct Case {
    const char* what;
    size_t words;
    bool stuck;
    uint64_t loads;
  };
  const Case cases[] = {
      {"empty", 0, false, 0},
      {"five words left", 5, false, 5},
      {"status stuck", 0, true, 65535},
  };
  LoadDriverAndSettle();
  hh->insert_card();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SdSlot& slot = hh->sd_slot();
    slot.fill_receive_fifo(c.words);
    slot.set_receive_status_stuck(c.stuck);
    uint64_t before = slot.receive_loads();
    HANDLE h = hh->call([] { return ActivateSdDriver(); });
    EXPECT_EQ(c.loads, slot.receive_loads() - before);
    EXPECT_EQ(0u, slot.receive_level());
    // Activation goes on after the drain, stuck or not.
    EXPECT_TRUE(loaded(h));
    EXPECT_EQ(from_handle(h), registry().dword(kSdKey, u"HDEVICE"));
    hh->call([h] { return DeactivateSdDriver(h); });
    slot.set_receive_status_stuck(false);
  }
}

TEST_F(SdActivationTest, KeyThatCannotBeCreatedLeavesActivationToTryThePath) {
  struct Case {
    const char* what;
    bool key_from_earlier;  // holds the driver values, but not "Key"
    bool loads;
  };
  const Case cases[] = {{"no key at all", false, false}, {"key from an earlier system", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.key_from_earlier) {
      registry().preset_string(kSdKey, u"Prefix", u"DSK");
      registry().preset_string(kSdKey, u"Dll", u"sdmmc.dll");
    }
    LoadDriverAndSettle();
    hh->insert_card();
    registry().fail_nth(Registry::Op::CreateKey, 1);
    HANDLE h = hh->call([] { return ActivateSdDriver(); });
    EXPECT_EQ(c.loads, h != nullptr);
    EXPECT_FALSE(registry().value(kSdKey, u"Key").has_value());
    EXPECT_FALSE(registry().value(kSdKey, u"FriendlyName").has_value());
    if (c.key_from_earlier) {
      EXPECT_EQ(from_handle(h), registry().dword(kSdKey, u"HDEVICE"));
    } else {
      EXPECT_FALSE(registry().key_exists(kSdKey));
    }
    EXPECT_TRUE(slot_power());
    EXPECT_EQ(0u, registry().open_handle_count());
    EXPECT_EQ(nullptr, g_Driver.SdKeyHandle);
  }
}

TEST_F(SdActivationTest, FailedLoadRecordsHandleZeroAndLeavesTheSlotPowered) {
  LoadDriverAndSettle();  // no card: the block driver cannot start
  HANDLE h = hh->call([] { return ActivateSdDriver(); });
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(std::optional<uint32_t>(0), registry().dword(kSdKey, u"HDEVICE"));
  EXPECT_TRUE(slot_power());
  EXPECT_TRUE(hh->sd_slot().running());
  EXPECT_FALSE(hh->sd_driver_loaded());
}

TEST_F(SdActivationTest, DeactivateSwitchesTheSlotOffEvenForAStaleHandle) {
  LoadDriverAndSettle();
  hh->insert_card();
  HANDLE h = hh->call([] { return ActivateSdDriver(); });
  ASSERT_TRUE(loaded(h));
  EXPECT_NE(0, hh->call([h] { return DeactivateSdDriver(h); }));
  EXPECT_FALSE(loaded(h));
  EXPECT_FALSE(slot_power());
  EXPECT_EQ(from_handle(h), registry().dword(kSdKey, u"HDEVICE")) << "the registry is left alone";

  hh->gpio().write32(0x1C, 1u << 28);  // someone powered the slot again
  ASSERT_TRUE(slot_power());
  EXPECT_EQ(0, hh->call([h] { return DeactivateSdDriver(h); }));
  EXPECT_FALSE(slot_power());
}

TEST_F(SdActivationTest, StopSdControllerStopsIt) {
  LoadDriverAndSettle();
  hh->insert_card();
  hh->call([] { return ActivateSdDriver(); });
  ASSERT_TRUE(hh->sd_slot().running());
  hh->call([] { StopSdController(); });
  EXPECT_FALSE(hh->sd_slot().running());
}

TEST_F(SdActivationTest, CardPresentLooksAtBit12Alone) {
  struct Case {
    const char* what;
    uint32_t other_bits;  // latched in the register beside the input
    bool card;
    int present;
  };
  const Case cases[] = {
      {"every bit but 12 set", 0xFFFFEFFFu, true, 1},
      {"bit 12 alone set", 0, false, 0},
      {"no other bits, card in", 0, true, 1},
      {"every other bit, no card", 0xFFFFEFFFu, false, 0},
  };
  LoadDriverAndSettle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hh->cpn_gpio().poke(CpnGpio::kCardDetect, c.other_bits);
    if (c.card) hh->insert_card(); else hh->remove_card();
    ASSERT_EQ(c.card ? 0xFFFFEFFFu & c.other_bits : c.other_bits | 0x1000u,
              hh->cpn_gpio().read32(CpnGpio::kCardDetect));
    EXPECT_EQ(c.present, hh->call([] { return SdCardPresent(); }));
  }
}

}  // namespace
}  // namespace vh::test
