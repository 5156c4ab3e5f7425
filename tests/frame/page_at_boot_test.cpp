// The shared page as the driver finds it: RAM that powers up with garbage,
// cleared by the platform at a cold boot, kept across a warm reset; and the
// fields the driver must set up itself from whatever they hold.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "driver/battery_page.h"
#include "driver/battmgr.h"
#include "driver/driver_state.h"
#include "platform/page_fields.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

// Fields the components other than the driver publish at every boot.
constexpr uint32_t kPublished[] = {kPageOptionPackType, kPagePackPowerOnline, kPageWirelessPowerEnable,
                                   kPagePackEventCode, kPageWakeSignalRequest, kPagePageSignature};

bool InListedField(uint32_t offset) {
  for (const PageField& f : kPageFields) {
    if (offset >= f.offset && offset < f.offset + static_cast<uint32_t>(f.width)) return true;
  }
  return false;
}

std::array<uint8_t, SharedPage::kSize> Bytes(Handheld& hh) { return hh.page().bytes(); }

TEST(PageAtBoot, AColdBootClearsThePageAndSignsIt) {
  Handheld hh;
  for (uint32_t i = 0; i < SharedPage::kSize; ++i) {
    if (i >= kPagePageSignature && i < kPagePageSignature + 4) continue;
    ASSERT_EQ(hh.page_byte(i), 0) << "byte 0x" << std::hex << i;
  }
  EXPECT_EQ(hh.page_field(kPagePageSignature, 4), kPageSignatureValid);
}

// A platform that only signs the page: every byte no component publishes is
// what the RAM powered up with, drawn from the run's seed.
TEST(PageAtBoot, WithoutTheClearingThePageHoldsTheRamsSeededGarbage) {
  WorldConfig dirty;
  dirty.page_cleared_at_cold_boot = false;
  auto garbage = [](const WorldConfig& config) { return Handheld(config).page().bytes(); };
  const auto first = garbage(dirty);
  EXPECT_EQ(first, garbage(dirty)) << "the same seed, the same garbage";
  WorldConfig other = dirty;
  other.seed = 7;
  EXPECT_NE(first, garbage(other)) << "another seed, other garbage";
  Handheld a(dirty);
  int zeros = 0;
  for (uint32_t i = 0; i < SharedPage::kSize; ++i) zeros += a.page_byte(i) == 0;
  EXPECT_LT(zeros, 64) << "garbage, not a cleared page";
  EXPECT_EQ(a.page_field(kPagePageSignature, 4), kPageSignatureValid);
  EXPECT_EQ(a.page_field(kPageOptionPackType, 1), 0u);
  EXPECT_EQ(a.page_field(kPagePackPowerOnline, 4), 0u);
  EXPECT_EQ(a.page_field(kPageWirelessPowerEnable, 4), 0u);
  EXPECT_EQ(a.page_field(kPagePackEventCode, 1), 0u);
  EXPECT_EQ(a.page_field(kPageWakeSignalRequest, 1), 0u);
  EXPECT_EQ(a.page_field(kPageReserveLevel, 1), 0u);
}

// A warm reset keeps the RAM: every byte the components do not publish again
// is as it was, the driver's fields too; the driver loads afresh and works
// from what it finds.
TEST(PageAtBoot, AWarmResetKeepsThePageAndTheDriverLoadsAfresh) {
  Handheld hh;
  ASSERT_TRUE(hh.load_driver());
  hh.run_for(seconds(30));
  hh.set_page_field(0x500, 4, 0x5AA5C33C);  // another component's byte
  hh.set_page_field(kPageWirelessPowerEnable, 4, 1);
  const auto before = Bytes(hh);
  ASSERT_EQ(hh.page_byte(kPageGaugeReloadRequest), 0) << "the model was loaded";
  hh.warm_reset();
  hh.run_for(0);
  EXPECT_EQ(hh.boots(), 2u);
  EXPECT_EQ(hh.brownouts(), 0u);
  EXPECT_EQ(hh.page_field(0x500, 4), 0x5AA5C33Cu);
  EXPECT_EQ(hh.page_field(kPageWirelessPowerEnable, 4), 0u) << "the wireless driver starts afresh";
  EXPECT_EQ(hh.gpio().alternate_function(15), 2) << "the boot loader set the pins up again";
  ASSERT_TRUE(hh.driver_loaded());
  hh.run_for(seconds(30));
  const auto after = Bytes(hh);
  for (uint32_t i = 0; i < SharedPage::kSize; ++i) {
    if (!InListedField(i)) {
      EXPECT_EQ(after[i], before[i]) << "byte 0x" << std::hex << i;
    }
  }
  EXPECT_EQ(hh.page_byte(kPageGaugeReloadRequest), 0) << "the fresh driver asked for the model and loaded it";
  EXPECT_GT(hh.page_int32(kPageBatteryVoltage), 3000);
  hh.unload_driver();
}

class DirtyPageTest : public HandheldTest {
 protected:
  void LoadAndSettle() {
    LoadDriver();
    hh->run_for(seconds(12));  // the immediate pass, and the first time-out pass
  }
};

// The request that makes the first gauge poll load the battery's model is
// stored, whatever the byte held: a byte ORed with 1 would stay other than 1.
TEST_F(DirtyPageTest, TheReloadRequestIsStoredWhateverTheByteHeld) {
  for (uint8_t held : {0x00, 0x02, 0x80, 0xFF}) {
    SCOPED_TRACE(testing::Message() << "held 0x" << std::hex << int(held));
    TearDown();
    SetUp();
    hh->set_page_field(kPageGaugeReloadRequest, 1, held);
    LoadAndSettle();
    EXPECT_EQ(hh->page_byte(kPageGaugeReloadRequest), 0) << "loaded at the first poll";
    EXPECT_GT(g_Driver.FullCapacity, 0);
    EXPECT_GT(hh->page_int32(kPageBatteryVoltage), 3000);
  }
}

// The monitor thread stores the flag byte whole at its start: the bits the
// page held before (an unused bit, a pack dispatch, an interrupted refresh)
// are gone after its first pass.
TEST_F(DirtyPageTest, TheFlagByteIsStoredWholeAtTheThreadsStart) {
  for (uint8_t held : {0xFF, 0xFC, 0x24, 0x08, 0x00}) {
    SCOPED_TRACE(testing::Message() << "held 0x" << std::hex << int(held));
    TearDown();
    SetUp();
    hh->set_page_field(kPageEventFlags, 1, held);
    LoadAndSettle();
    EXPECT_EQ(hh->page_byte(kPageEventFlags), 0x03);
  }
}

// The card check loads the block driver only from exactly 0 and unloads it
// only from exactly 1: any other value the page holds is neither, and the
// slot is left alone.
TEST_F(DirtyPageTest, ACardIsLoadedOnlyFromExactlyZero) {
  for (uint32_t held : {0x00000002u, 0x000000FFu, 0x00000100u, 0x80000000u, 0xFFFFFFFFu}) {
    for (bool card : {true, false}) {
      SCOPED_TRACE(testing::Message() << "held 0x" << std::hex << held << (card ? " with a card" : " without"));
      TearDown();
      config.api17_ready = 0;
      SetUp();
      if (card) hh->insert_card();
      hh->set_page_field(kPageSdDeviceActive, 4, held);
      LoadAndSettle();
      EXPECT_EQ(hh->sd_driver_loads(), 0u);
      EXPECT_EQ(hh->page_field(kPageSdDeviceActive, 4), held);
      EXPECT_EQ(hh->sd_slot().power_ups(), 0u) << "the slot is never switched on";
    }
  }
  config.api17_ready = WorldConfig{}.api17_ready;
}

// On a page full of garbage (a platform that does not clear it), the driver
// writes only its own fields: a day of passes, a suspend and a card leaves
// every other byte as the RAM held it.
TEST_F(DirtyPageTest, OnAPageOfGarbageTheDriverWritesOnlyItsFields) {
  TearDown();
  config.page_cleared_at_cold_boot = false;
  SetUp();
  const auto before = Bytes(*hh);
  LoadAndSettle();
  hh->request_suspend();
  hh->run_for(seconds(5));
  hh->signal_wake(WakeSource::PowerButton);
  hh->run_for(seconds(5));
  hh->insert_card();
  hh->run_for(seconds(30));
  const auto after = Bytes(*hh);
  for (uint32_t i = 0; i < SharedPage::kSize; ++i) {
    if (!InListedField(i)) {
      EXPECT_EQ(after[i], before[i]) << "byte 0x" << std::hex << i;
    }
  }
  config.page_cleared_at_cold_boot = true;
}

}  // namespace
}  // namespace vh::test
