// The processor's SSP port on its own: frames take the time of their bits at
// the configured clock, and a load finds only frames whose last bit is in.
#include "tests/hw/ssp_with_pack.h"

namespace vh {
namespace {

class SspTimingTest : public SspWithPackTest {
 protected:
  void Port(uint32_t sscr0) { hh.bus().write32(kSsp + PxaSsp::kSscr0, sscr0); }
  uint32_t Status() { return hh.bus().read32(kSsp + PxaSsp::kSssr); }
};

TEST_F(SspTimingTest, AFrameTakesItsBitsAtTheConfiguredClock) {
  const struct {
    uint32_t sscr0;
    Nanos frame;
  } cases[] = {
      {0x1F87, 138889},  // SCR 31: 57.6 kbit/s, 8 bits
      {0x0087, 4340},    // SCR 0: 1.8432 Mbit/s
      {0xFF87, 1111111}, // SCR 255: 7.2 kbit/s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sscr0);
    Port(c.sscr0);
    EXPECT_NEAR(ssp.frame_time(), c.frame, 1);
    Store(0x00);
    EXPECT_EQ(Status() & (kBsy | kRne), kBsy);
    // (Each bus access takes a little device time of its own.)
    hh.run_for(ssp.frame_time() - micros(1));
    EXPECT_EQ(Status() & (kBsy | kRne), kBsy) << "the last bit is not in yet";
    hh.run_for(micros(1));
    EXPECT_EQ(Status() & (kBsy | kRne), kRne);
    Load();
  }
}

TEST_F(SspTimingTest, ALoadBeforeTheFrameIsInFindsOnlyCompletedFrames) {
  Port(0x1F87);
  const Nanos frame = ssp.frame_time();
  // Read at 0x05: the answer comes in the third frame.
  Store(0x03);
  EXPECT_EQ(Load(), 0u) << "nothing is in: an empty FIFO reads 0";
  EXPECT_EQ(ssp.early_loads(), 1u);
  EXPECT_EQ(ssp.empty_loads(), 1u);
  Store(0x05);
  Store(0x00);  // both wait behind the first frame
  hh.run_for(2 * frame);
  // Two frames in, the third still shifting: a load takes the oldest.
  EXPECT_EQ(Load(), 0xFFu) << "the first frame: nothing drove the line";
  EXPECT_EQ(ssp.early_loads(), 2u);
  hh.run_for(frame);
  ASSERT_EQ(ssp.frames().size(), 3u);
  // Stored back to back, the frames went out one after the other.
  EXPECT_EQ(ssp.frames()[1].on_wire, ssp.frames()[0].in_fifo);
  EXPECT_EQ(ssp.frames()[2].on_wire, ssp.frames()[0].on_wire + 2 * frame);
  EXPECT_EQ(Load(), 0xFFu) << "the address frame";
  EXPECT_EQ(Load(), 0x66u) << "the dummy frame carries the byte";
  EXPECT_EQ(ssp.early_loads(), 2u) << "these came after their frames";
  EXPECT_EQ(Status() & kRne, 0u);
}

TEST_F(SspTimingTest, AnIdealisedPortHasEveryFrameInAtItsStore) {
  ssp.set_frames_complete_at_store(true);
  Port(0x1F87);
  Store(0x03);
  EXPECT_EQ(Load(), 0xFFu);
  Store(0x05);
  EXPECT_EQ(Load(), 0xFFu);
  Store(0x00);
  EXPECT_EQ(Load(), 0x66u);
  EXPECT_EQ(ssp.early_loads(), 3u) << "still counted by the real port's timing";
  EXPECT_EQ(ssp.empty_loads(), 0u);
}

}  // namespace
}  // namespace vh
