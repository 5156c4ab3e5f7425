// Reads that the processor's documentation leaves open, each a setting of the
// virtual handheld's model with QEMU's PXA255 as the other choice: a read of
// the write-only GPIO set and clear registers and a load from an empty SSP
// receive FIFO (the frame a port shifts in with no device answering:
// tests/pack/no_device_status_test.cpp).
#include <gtest/gtest.h>

#include <vector>

#include "driver/battmgr.h"
#include "platform/handheld.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kGpio = Handheld::kGpioVa;
constexpr uint32_t kGplr0 = 0x00, kGpdr0 = 0x0C, kGpsr0 = 0x18, kGpcr0 = 0x24, kGpcr2 = 0x2C;
constexpr int kOthersPin = 10;  // a bank-0 output that belongs to another driver

TEST(WriteOnlyGpioReadTest, EachChoiceAnswersItsValue) {
  Handheld hh;
  hh.bus().write32(kGpio + kGpdr0, 1u << kOthersPin);
  hh.bus().write32(kGpio + kGpsr0, 1u << kOthersPin);
  const uint32_t levels = hh.bus().read32(kGpio + kGplr0);
  ASSERT_NE(levels, 0u);
  for (uint32_t offset : {kGpsr0, kGpcr0, kGpcr2}) {
    hh.gpio().set_write_only_read(PxaGpio::WriteOnlyRead::Zero);
    EXPECT_EQ(hh.bus().read32(kGpio + offset), 0u) << offset;
    hh.gpio().set_write_only_read(PxaGpio::WriteOnlyRead::PinLevels);
    EXPECT_EQ(hh.bus().read32(kGpio + offset), hh.bus().read32(kGpio + kGplr0 + offset % 12)) << offset;
  }
}

// Random: the run's seed decides, and two runs with one seed agree.
TEST(WriteOnlyGpioReadTest, RandomReadsComeFromTheRunsSeed) {
  auto draws = [](uint64_t seed) {
    WorldConfig config;
    config.seed = seed;
    Handheld hh(config);
    hh.gpio().set_write_only_read(PxaGpio::WriteOnlyRead::Random, &hh.random());
    std::vector<uint32_t> words;
    for (int n = 0; n < 4; ++n) words.push_back(hh.bus().read32(kGpio + kGpcr0));
    return words;
  };
  const std::vector<uint32_t> first = draws(7);
  EXPECT_EQ(first, draws(7));
  EXPECT_NE(first, draws(8));
  EXPECT_NE(first, std::vector<uint32_t>(4, 0u));
}

// The driver changes pins through GPSR and GPCR by a store of their bits
// alone, never reading them: where they read the pin levels, a read-modify-
// write of GPCR0 (the SSP pins' set-up at initialisation) would drive low
// every bank-0 output that is high, another driver's too. The pin stays high
// whatever the block answers (every path: tests/frame/pin_set_clear_stores_test.cpp).
class WriteOnlyReadUnderDriverTest : public HandheldTest {};

TEST_F(WriteOnlyReadUnderDriverTest, SetUpLeavesOthersPinsAloneWhateverTheyRead) {
  for (PxaGpio::WriteOnlyRead read : {PxaGpio::WriteOnlyRead::Zero, PxaGpio::WriteOnlyRead::PinLevels,
                                      PxaGpio::WriteOnlyRead::Random}) {
    SCOPED_TRACE(static_cast<int>(read));
    hh.reset();  // one handheld at a time
    hh = std::make_unique<Handheld>(config);
    hh->gpio().set_write_only_read(read, &hh->random());
    hh->bus().write32(kGpio + kGpdr0, 1u << kOthersPin);
    hh->gpio().preset_latch(kOthersPin, true);
    LoadDriver();
    EXPECT_TRUE(hh->gpio().level(kOthersPin));
    EXPECT_TRUE(hh->gpio().level(65)) << "the charger enable, set through GPSR2";
    EXPECT_EQ(hh->bus().foreign_store_count(), 0u) << ForeignStores();
    hh->unload_driver();
  }
}

// Enabled with nothing shifted in, or disabled (as the processor's reset and
// its sleep leave the port): the receive FIFO is empty either way.
TEST(SspEmptyFifoReadTest, AnEmptyReceiveFifoReadsTheChosenValue) {
  for (uint32_t sscr0 : {0x1F87u, 0x0000u}) {
    for (uint32_t chosen : {0x00000000u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << "SSCR0 " << sscr0 << ", " << chosen);
      Handheld hh;
      hh.ssp().set_empty_read_value(chosen);
      hh.bus().write32(Handheld::kSspVa + PxaSsp::kSscr0, sscr0);
      EXPECT_EQ(hh.bus().read32(Handheld::kSspVa + PxaSsp::kSsdr), chosen);
      EXPECT_EQ(hh.ssp().empty_loads(), 1u);
    }
  }
}

}  // namespace
}  // namespace vh::test
