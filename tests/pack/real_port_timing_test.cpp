// The link on the SSP port's real timing: a frame is in the receive FIFO
// only when its last bit is, so each exchange waits for its frame before it
// loads the data register.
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

TEST_F(RealPortTimingTest, EveryLoadOfTheLinkWaitsForItsFrame) {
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
    ssp().clear_frames();
    c.transaction();
    EXPECT_EQ(ssp().early_loads() - before, 0u);
    ASSERT_EQ(ssp().frames().size(), c.loads);
    for (const auto& f : ssp().frames()) {
      EXPECT_EQ(f.on_wire, f.t) << "a frame waited behind the one before it";
    }
  }
}

// A load before the frame is in would get the bytes one exchange late
// (0xFF 0x11 0x22 0x03); reads and writes would land one byte off.
TEST_F(RealPortTimingTest, TransactionsGetTheirOwnAnswers) {
  EXPECT_EQ(QueryStatus(), (std::array<uint8_t, 4>{0x11, 0x22, 0x03, 0x44}));
  Rewind();
  WriteByte(0xA5);
  WriteByte(0x5A);
  Rewind();
  EXPECT_EQ(ReadByte(), 0xA5);
  EXPECT_EQ(ReadByte(), 0x5A);
}

}  // namespace
}  // namespace vh::test
