// The status query takes GPIO 24 from the port as a plain output: the pin
// leaves the port first and is driven high after, so the frame line shows
// the pin's latch for the moment between the two stores (low after a query
// gave the pin back, which clears it), and is high from then up to the
// query's first frame.
#include <memory>

#include "platform/logic_analyser.h"
#include "tests/pack/pack_fixture.h"
#include "tests/support/edge_recorder.h"

namespace vh::test {
namespace {

constexpr uint32_t kGpsr0 = Handheld::kGpioVa + 0x18, kGpcr0 = Handheld::kGpioVa + 0x24;
constexpr uint32_t kPin24 = 1u << 24;

using FrameLineTakeOverTest = PackTest;

TEST_F(FrameLineTakeOverTest, TheFrameLineShowsThePinsLatchAsThePinLeavesThePort) {
  struct Case {
    const char* what;
    uint32_t level_store;  // to pin 24's latch while the port has the pin: the line does not move
    bool dips;
  };
  const Case cases[] = {
      {"latch high", kGpsr0, false},
      {"latch low", kGpcr0, true},
      {"latch as the last give-back left it", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueryStatus();
    if (c.level_store != 0) hh->bus().write32(c.level_store, kPin24);
    hh->run_for(millis(1));
    EdgeRecorder recorder;
    auto analyser = std::make_unique<LogicAnalyser>(*hh, recorder);
    ssp().clear_frames();
    Nanos start = hh->now();
    QueryStatus();
    ASSERT_EQ(10u, ssp().frames().size());
    Nanos first_frame = ssp().frames().front().on_wire;
    analyser->finish();
    std::vector<std::pair<Nanos, bool>> before_first;
    for (const auto& e : recorder.edges["ssp_sfrm"]) {
      if (e.first >= start && e.first <= first_frame) before_first.push_back(e);
    }
    if (!c.dips) {
      EXPECT_TRUE(before_first.empty()) << "the line stays high as the pin leaves the port";
      continue;
    }
    ASSERT_EQ(2u, before_first.size()) << "a fall as pin 24 leaves the port, a rise as it is driven";
    EXPECT_FALSE(before_first[0].second);
    EXPECT_TRUE(before_first[1].second);
    EXPECT_LT(before_first[0].first, before_first[1].first) << "the two stores, one after the other";
  }
}

}  // namespace
}  // namespace vh::test
