// The device manager's stand-in loading of the SD/MMC block driver, and the
// slot and controller it depends on.
#include <gtest/gtest.h>

#include <functional>

#include "driver/os_services.h"
#include "platform/handheld.h"
#include "platform/kernel/wide_text.h"

namespace vh::test {
namespace {

// GPIO 60 sits in the second bank of 32 pins, so its bit is 60 - 32 = 28. Setting and clearing a
// pin go through separate registers, where only the written 1 bits act.
constexpr uint32_t kGpdr1 = 0x10, kGpsr1 = 0x1C, kGpcr1 = 0x28, kGpio60 = 1u << 28;
const std::u16string kKey = u"Drivers\\sdmmc";

class DeviceManagerTest : public ::testing::Test {
 protected:
  // The pin is made an output first, since the level written next drives the slot only through an
  // output. The direction register gets a whole store, so this leaves GPIO 60 as the only output
  // of its bank.
  void PowerSlot(bool on) {
    hh.gpio().write32(kGpdr1, kGpio60);
    hh.gpio().write32(on ? kGpsr1 : kGpcr1, kGpio60);
  }
  // Puts back every value the cases below spoil, including a "Dll" of the wrong type and a key
  // that was erased, so it can run again before each case.
  void WriteSdKey() {
    Registry& r = hh.kernel().registry;
    r.preset_string(kKey, u"Prefix", u"DSK");
    r.preset_string(kKey, u"Dll", u"sdmmc.dll");
    r.preset_string(kKey, u"FSD", u"fatfs.dll");
    r.preset_dword(kKey, u"Order", 0);
    r.preset_dword(kKey, u"Ioctl", 4);
  }
  // The block driver's probe goes through the controller: clocked (the
  // companion clock block's SD clock) and started.
  void StartController() {
    // The clock has to come first: a store to the controller without it is dropped, and the start
    // in the next line would be lost.
    hh.cpn_clock().write32(0x08, 0x20);
    hh.sd_slot().write32(SdSlot::kControl, 2);
  }
  HANDLE Activate() { return ActivateDevice(L"Drivers\\sdmmc", 0); }
  Handheld hh;
};

// Each case starts from a set-up that loads and applies one change, so a refusal can come only
// from that change.
TEST_F(DeviceManagerTest, LoadsTheBlockDriverOnlyForAPoweredSlotWithACardAndKnownLibrary) {
  struct Case {
    const char* what;
    std::function<void(Handheld&)> change;  // applied to a good set-up
    bool loads;
    // Compared only for a case that must not load.
    DWORD error;
  };
  // The errors are the Win32 codes: 21 is ERROR_NOT_READY, for a slot, card or controller that
  // does not answer; 126 is ERROR_MOD_NOT_FOUND; 87 is ERROR_INVALID_PARAMETER; 2 is
  // ERROR_FILE_NOT_FOUND. A "Dll" that is a REG_DWORD counts as no library name and gives the same
  // 2 as a missing key.
  const Case cases[] = {
      {"powered slot, card, sdmmc.dll", [](Handheld&) {}, true, 0},
      {"no card", [](Handheld& h) { h.remove_card(); }, false, 21},
      {"slot unpowered", [](Handheld& h) { h.gpio().write32(kGpcr1, kGpio60); }, false, 21},
      {"unknown library",
       [](Handheld& h) { h.kernel().registry.preset_string(kKey, u"Dll", u"other.dll"); }, false,
       126},
      {"no Dll value",
       [](Handheld& h) { h.kernel().registry.preset_dword(kKey, u"Dll", 1); }, false, 2},
      {"no Prefix",
       [](Handheld& h) { h.kernel().registry.preset_string(kKey, u"Prefix", u""); }, false, 87},
      {"no key", [](Handheld& h) { h.kernel().registry.erase_key(kKey); }, false, 2},
      {"controller without its clock", [](Handheld& h) { h.cpn_clock().write32(0x08, 0); }, false,
       21},
      {"controller stopped",
       [](Handheld& h) { h.sd_slot().write32(SdSlot::kControl, 0); }, false, 21},
      {"controller stopped, then its clock taken",
       [](Handheld& h) {
         // Stopped while the clock still runs; the other way round the stop would be ignored and
         // this would repeat the case with only the clock missing.
         h.sd_slot().write32(SdSlot::kControl, 0);
         h.cpn_clock().write32(0x08, 0);
       },
       false, 21},
  };
  // One handheld serves all the cases, so the key, the power, the controller and the card are set
  // up again each time round.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSdKey();
    PowerSlot(true);
    StartController();
    hh.insert_card();
    c.change(hh);
    // Clears the code of the case before, which could otherwise pass for this one's.
    SetLastError(0);
    HANDLE h = Activate();
    EXPECT_EQ(c.loads, h != nullptr);
    EXPECT_EQ(c.loads, hh.sd_driver_loaded());
    if (!c.loads) {
      EXPECT_EQ(c.error, GetLastError());
    }
    // The next case expects no driver loaded, so a driver that did load has to go first.
    if (h != nullptr) {
      EXPECT_TRUE(DeactivateDevice(h));
    }
  }
  // Only the first case loads, and refused activations are not counted as loads.
  EXPECT_EQ(1u, hh.sd_driver_loads());
}

TEST_F(DeviceManagerTest, ALoadedDriverHasItsNameAndFileSystemAndUnloadsOnceByHandle) {
  WriteSdKey();
  PowerSlot(true);
  StartController();
  hh.insert_card();
  HANDLE first = Activate();
  HANDLE second = Activate();  // a second activation of the key is a second instance
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  const DeviceManager& dm = hh.kernel().devices;
  const auto* d = dm.find(vh::from_handle(first));
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(std::u16string(u"DSK1:"), d->name());
  EXPECT_EQ(std::u16string(u"fatfs.dll"), d->file_system);
  EXPECT_EQ(std::optional<uint32_t>(4), d->ioctl);
  EXPECT_EQ(std::u16string(u"DSK2:"), dm.find(vh::from_handle(second))->name());
  // Library names match without regard to case: the key says "sdmmc.dll".
  EXPECT_EQ(2u, dm.loaded_count(u"SDMMC.DLL"));

  EXPECT_TRUE(DeactivateDevice(first));
  EXPECT_FALSE(DeactivateDevice(first)) << "a stale handle";
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_FALSE(DeactivateDevice(nullptr));
  EXPECT_EQ(1u, dm.loaded_count(u"sdmmc.dll"));
  // The two refused calls above add nothing to the count of unloads.
  EXPECT_EQ(1u, dm.unloads(u"sdmmc.dll"));

  // A file system the platform does not have is not mounted; the block
  // driver loads all the same.
  hh.kernel().registry.preset_string(kKey, u"FSD", u"ntfs.dll");
  HANDLE third = Activate();
  ASSERT_NE(nullptr, third);
  EXPECT_EQ(std::u16string(), dm.find(vh::from_handle(third))->file_system);
  // The number 1 came free when the first instance was unloaded, and it is given out again
  // although DSK2 is still loaded.
  EXPECT_EQ(std::u16string(u"DSK1:"), dm.find(vh::from_handle(third))->name());
}

TEST_F(DeviceManagerTest, LoadingHoldsTheCallerForTheLoadTime) {
  WriteSdKey();
  PowerSlot(true);
  StartController();
  hh.insert_card();
  Nanos before = hh.now();
  // Made through hh.call, so that the wait is spent on the handheld's clock, which hh.now() reads
  // before and after.
  HANDLE h = hh.call([] { return ActivateDevice(L"Drivers\\sdmmc", 0); });
  EXPECT_NE(nullptr, h);
  EXPECT_GE(hh.now() - before, hh.kernel().devices.load_time);
}

TEST_F(DeviceManagerTest, SlotFollowsGpio60AndCardDetectInterrupts) {
  EXPECT_FALSE(hh.sd_slot().powered());
  PowerSlot(true);
  EXPECT_TRUE(hh.sd_slot().powered());
  PowerSlot(false);
  EXPECT_FALSE(hh.sd_slot().powered());

  // Low while a card is in; each change asserts the companion GPIO source.
  hh.cpn_interrupts().write32(CpnInterrupts::kMask, ~(1u << CpnGpio::kInterruptSource));
  EXPECT_TRUE(hh.cpn_gpio().input(CpnGpio::kCardDetect, CpnGpio::kCardDetectBit));
  uint64_t raised = hh.kernel().interrupts.raise_count(Handheld::kBatterySysIntr);
  hh.insert_card();
  EXPECT_FALSE(hh.cpn_gpio().input(CpnGpio::kCardDetect, CpnGpio::kCardDetectBit));
  hh.insert_card();  // already in: no edge
  hh.remove_card();
  EXPECT_TRUE(hh.cpn_gpio().input(CpnGpio::kCardDetect, CpnGpio::kCardDetectBit));
  // Two, not three: one for the insertion and one for the removal. The second insert_card changes
  // no level.
  EXPECT_EQ(raised + 2, hh.kernel().interrupts.raise_count(Handheld::kBatterySysIntr));
}

TEST_F(DeviceManagerTest, ReceiveStatusCountsTheFifoUnlessStuck) {
  SdSlot& s = hh.sd_slot();
  hh.cpn_clock().write32(0x08, 0x20);  // the controller clocked and started
  s.write32(SdSlot::kControl, 2);
  s.write32(SdSlot::kRxStatus, 0xFFFFFFFFu);  // software cannot write the level
  // The level is the low seven bits and takes no store, so all ones read back as 0xFFFFFF80 while
  // the FIFO is empty.
  EXPECT_EQ(0xFFFFFF80u, s.read32(SdSlot::kRxStatus));
  s.fill_receive_fifo(3, 0x100);
  EXPECT_EQ(3u, s.read32(SdSlot::kRxStatus) & SdSlot::kRxLevelMask);
  EXPECT_EQ(0x100u, s.read32(SdSlot::kRxData));
  EXPECT_EQ(0x101u, s.read32(SdSlot::kRxData));
  EXPECT_EQ(0x102u, s.read32(SdSlot::kRxData));
  EXPECT_EQ(0u, s.read32(SdSlot::kRxStatus) & SdSlot::kRxLevelMask);
  EXPECT_EQ(0u, s.read32(SdSlot::kRxData)) << "an empty FIFO reads 0";
  s.fill_receive_fifo(500);
  // The FIFO holds at most 127 words, the largest value of a seven-bit level; the rest of the 500
  // are not counted.
  EXPECT_EQ(127u, s.read32(SdSlot::kRxStatus) & SdSlot::kRxLevelMask);

  s.set_receive_status_stuck(true, 0x01);
  for (int i = 0; i < 200; ++i) s.read32(SdSlot::kRxData);
  // While stuck, the level stays at the given 1 however many words are read, which is what a drain
  // loop without a limit would hang on.
  EXPECT_EQ(1u, s.read32(SdSlot::kRxStatus) & SdSlot::kRxLevelMask);
  // Every load of the data register counts, even one that finds nothing: 3 words, 1 from the empty
  // FIFO and 200 while stuck make 204.
  EXPECT_EQ(204u, s.receive_loads());
}

// Without its clock the controller takes no store; stopped (or unclocked) it
// keeps its receive FIFO: loads read 0 and the words stay counted.
TEST_F(DeviceManagerTest, TheControllerNeedsItsClockForStoresAndItsStartForTheFifo) {
  SdSlot& s = hh.sd_slot();
  const struct {
    const char* name;
    bool clock;
    bool start;
    bool store_taken;
    bool fifo_gives;
  } cases[] = {
      {"no clock", false, false, false, false},
      {"clocked, stopped", true, false, true, false},
      {"clocked, started", true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clocked for the set-up in every case, or the control store and the zeroing of 0x54 would not
    // land. The case's own clock state is applied only after them.
    hh.cpn_clock().write32(0x08, 0x20);
    s.write32(SdSlot::kControl, c.start ? 2 : 0);
    s.write32(0x54, 0);
    hh.cpn_clock().write32(0x08, c.clock ? 0x20 : 0);
    // The count runs on over the cases, so each one compares the difference.
    uint64_t ignored = s.ignored_stores();
    s.write32(0x54, 0x2000);
    EXPECT_EQ(s.peek(0x54), c.store_taken ? 0x2000u : 0u);
    EXPECT_EQ(s.ignored_stores() - ignored, c.store_taken ? 0u : 1u);
    s.fill_receive_fifo(2, 0x100);
    EXPECT_EQ(s.read32(SdSlot::kRxData), c.fifo_gives ? 0x100u : 0u);
    // Two words went in. A running controller gives up one and leaves 1; otherwise the load takes
    // nothing and both stay.
    EXPECT_EQ(s.read32(SdSlot::kRxStatus) & SdSlot::kRxLevelMask, c.fifo_gives ? 1u : 2u);
    // The FIFO is emptied for the next case. It needs the clock and the start for that: on a
    // stopped controller the loads remove nothing and the loop would not end.
    hh.cpn_clock().write32(0x08, 0x20);
    s.write32(SdSlot::kControl, 2);
    while (s.receive_level() != 0) s.read32(SdSlot::kRxData);
  }
  // Stopped before its clock goes, it stays stopped; the other way round the
  // stop is lost and the controller runs again with its clock.
  hh.cpn_clock().write32(0x08, 0);
  s.write32(SdSlot::kControl, 0);
  // The last case left the controller started, and the stop just written without a clock did not
  // reach it.
  EXPECT_TRUE(s.running());
  hh.cpn_clock().write32(0x08, 0x20);
  s.write32(SdSlot::kControl, 0);
  EXPECT_FALSE(s.running());
}

}  // namespace
}  // namespace vh::test
