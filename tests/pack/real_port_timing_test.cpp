// The link on the SSP port's real timing: a frame is in the receive FIFO
// only when its last bit is. The driver loads the data register right after
// each store, so each load comes while its own frame is still shifting.
#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

class RealPortTimingTest : public PackTest {
 protected:
  void SetUp() override {
    real_port_timing = true;
    PackTest::SetUp();
    pack().set_status(0x11, 0x22, 0x03, 0x44);
  }
};

TEST_F(RealPortTimingTest, EveryLoadOfTheLinkComesBeforeItsFrameIsIn) {
  const struct {
    const char* name;
    std::function<void()> transaction;
    uint64_t loads;
  } cases[] = {
      {"status query", [this] { QueryStatus(); }, 10},
      {"rewind", [this] { Rewind(); }, 9},
      {"read", [this] { ReadByte(); }, 3},
      {"write", [this] { WriteByte(0x5A); }, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t before = ssp().early_loads();
    c.transaction();
    EXPECT_EQ(ssp().early_loads() - before, c.loads);
  }
}

// The link's pauses on the wire: the busy-waits of a few microseconds are
// shorter than a frame (139 us), so the frames after them queue behind the
// one shifting; a sleep lets the frame before it finish.
TEST_F(RealPortTimingTest, ShortPausesQueueTheFramesAndSleepsSeparateThem) {
  ssp().clear_frames();
  Rewind();  // A1 10 10 and six zeros, with pauses of 1-5 us
  const auto& rewind = ssp().frames();
  ASSERT_EQ(rewind.size(), 9u);
  for (size_t i = 1; i < rewind.size(); ++i) {
    EXPECT_EQ(rewind[i].on_wire, rewind[i - 1].in_fifo) << i;
  }
  EXPECT_EQ(rewind.back().in_fifo - rewind.front().on_wire, 9 * ssp().frame_time());
  ssp().clear_frames();
  QueryStatus();  // every frame followed by a sleep of 1 ms or more
  const auto& status = ssp().frames();
  ASSERT_EQ(status.size(), 10u);
  for (size_t i = 1; i < status.size(); ++i) {
    EXPECT_EQ(status[i].on_wire, status[i].t) << "not queued: " << i;
    EXPECT_GE(status[i].on_wire - status[i - 1].in_fifo, millis(1) - ssp().frame_time()) << i;
  }
}

// The driver's status query on the real port gets its bytes one exchange
// late (0xFF 0x11 0x22 0x03): the link's exchange loads before the frame has
// shifted in. Enable once the exchange waits for its frame.
TEST_F(RealPortTimingTest, DISABLED_StatusQueryReturnsTheStatusBytes) {
  EXPECT_EQ(QueryStatus(), (std::array<uint8_t, 4>{0x11, 0x22, 0x03, 0x44}));
}

}  // namespace
}  // namespace vh::test
