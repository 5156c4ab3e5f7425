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

// The driver changes bits of GPSR and GPCR by read-modify-write. That is a
// plain store of its own bits only while the registers read 0: where they
// read the pin levels, the SSP pins' set-up at initialisation (a
// read-modify-write of GPCR0) drives low every bank-0 output that is high,
// another driver's too. Both QEMU's PXA255 and this model read 0.
class WriteOnlyReadUnderDriverTest : public HandheldTest {};

TEST_F(WriteOnlyReadUnderDriverTest, SetUpLeavesOthersPinsAloneOnlyWhileTheyReadZero) {
  const struct {
    PxaGpio::WriteOnlyRead read;
    bool others_pin_stays_high;
  } cases[] = {
      {PxaGpio::WriteOnlyRead::Zero, true},
      {PxaGpio::WriteOnlyRead::PinLevels, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.read));
    hh.reset();  // one handheld at a time
    hh = std::make_unique<Handheld>(config);
    hh->gpio().set_write_only_read(c.read);
    hh->bus().write32(kGpio + kGpdr0, 1u << kOthersPin);
    hh->gpio().preset_latch(kOthersPin, true);
    LoadDriver();
    EXPECT_EQ(hh->gpio().level(kOthersPin), c.others_pin_stays_high);
    EXPECT_TRUE(hh->gpio().level(65)) << "the charger enable, set through GPSR2";
    // The pin that is not the driver's changes by a store of the driver's:
    // the bus names it as foreign exactly when the reads are not 0.
    EXPECT_EQ(hh->bus().foreign_store_count() != 0, !c.others_pin_stays_high);
    hh->bus().clear_foreign_stores();
    hh->unload_driver();
  }
}

TEST(SspEmptyFifoReadTest, AnEmptyReceiveFifoReadsTheChosenValue) {
  for (uint32_t chosen : {0x00000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(chosen);
    Handheld hh;
    hh.ssp().set_empty_read_value(chosen);
    hh.bus().write32(Handheld::kSspVa + PxaSsp::kSscr0, 0x1F87);
    EXPECT_EQ(hh.bus().read32(Handheld::kSspVa + PxaSsp::kSsdr), chosen);
    EXPECT_EQ(hh.ssp().empty_loads(), 1u);
  }
}

}  // namespace
}  // namespace vh::test
