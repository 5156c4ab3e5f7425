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

// The driver's status query on the real port gets its bytes one exchange
// late (0xFF 0x11 0x22 0x03): the link's exchange loads before the frame has
// shifted in. Enable once the exchange waits for its frame.
TEST_F(RealPortTimingTest, DISABLED_StatusQueryReturnsTheStatusBytes) {
  EXPECT_EQ(QueryStatus(), (std::array<uint8_t, 4>{0x11, 0x22, 0x03, 0x44}));
}

}  // namespace
}  // namespace vh::test
