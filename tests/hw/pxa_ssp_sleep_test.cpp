// The processor's SSP port across the processor's sleep: the port is powered
// down with the other peripherals and wakes as from a reset, its control
// registers 0 (disabled), its FIFOs empty; until it is set up again a store
// shifts nothing out and a load reads the empty receive FIFO.
#include "tests/hw/ssp_with_pack.h"

namespace vh {
namespace {

constexpr uint32_t kSpi8Bit = 0x1F87, kPhase = 0x10;

class SspSleepTest : public SspWithPackTest {
 protected:
  void SetUpPort() {
    hh.bus().write32(kSsp + PxaSsp::kSscr0, kSpi8Bit);
    hh.bus().write32(kSsp + PxaSsp::kSscr1, kPhase);
  }
  // Read at 0x05 on the pack's memory; what the third frame brought in.
  uint32_t ReadPackByte() {
    for (uint8_t b : {uint8_t{0x03}, uint8_t{0x05}, uint8_t{0x00}}) {
      Store(b);
      hh.run_for(ssp.frame_time() + micros(1));
      if (b == 0x00) return Load();
      Load();
    }
    return 0;
  }
  void Sleep() {
    hh.request_suspend();
    ASSERT_TRUE(hh.run_until([this] { return hh.suspended(); }, seconds(1)));
    hh.run_for(seconds(10));
    hh.press_power_button();
    ASSERT_TRUE(hh.run_until([this] { return !hh.suspended(); }, seconds(1)));
  }
};

TEST_F(SspSleepTest, ThePortWakesDisabledWithEmptyFifosAndAFrameInFlightCut) {
  SetUpPort();
  ASSERT_EQ(ReadPackByte(), 0x66u);
  // Seventeen frames overrun the receive FIFO; the last is still shifting
  // when the processor sleeps.
  for (int n = 0; n < 17; ++n) Store(0x00);
  ASSERT_NE(Read(PxaSsp::kSssr) & kRor, 0u);
  ASSERT_NE(Read(PxaSsp::kSssr) & kBsy, 0u);
  Sleep();
  EXPECT_EQ(ssp.resets(), 1u);
  EXPECT_EQ(Read(PxaSsp::kSscr0), 0u);
  EXPECT_EQ(Read(PxaSsp::kSscr1), 0u);
  EXPECT_EQ(Read(PxaSsp::kSssr) & (kRne | kBsy | kRor), 0u) << "FIFOs empty, nothing shifting, no overrun";
  EXPECT_FALSE(ssp.enabled());
}

TEST_F(SspSleepTest, UntilItIsSetUpAgainNothingGoesOutAndALoadReadsTheEmptyFifo) {
  for (uint32_t empty : {0x00000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(empty);
    ssp.set_empty_read_value(empty);
    SetUpPort();
    ASSERT_EQ(ReadPackByte(), 0x66u);
    Sleep();
    const size_t frames = ssp.frames().size();
    const uint64_t dropped = ssp.dropped_stores(), empty_loads = ssp.empty_loads();
    hh.option_pack().clear_operations();
    EXPECT_EQ(ReadPackByte(), empty) << "the empty receive FIFO, not the pack's byte";
    EXPECT_EQ(ssp.frames().size(), frames) << "no frame on the wire";
    EXPECT_EQ(ssp.dropped_stores(), dropped + 3);
    EXPECT_EQ(ssp.empty_loads(), empty_loads + 3);
    EXPECT_TRUE(hh.option_pack().operations().empty());
    // Set up again, the port exchanges bytes as before the sleep.
    SetUpPort();
    EXPECT_EQ(ReadPackByte(), 0x66u);
  }
}

}  // namespace
}  // namespace vh
