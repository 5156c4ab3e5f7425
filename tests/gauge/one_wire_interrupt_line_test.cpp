// The 1-Wire master's interrupt output, on a logic analyser: the driver polls
// the master and leaves every interrupt enable off, so the line stays low
// through every reset and byte of the passes; an enable left on would raise it
// at each presence-detect done until the poll reads the register.
#include <memory>

#include "platform/logic_analyser.h"
#include "tests/gauge/gauge_fixture.h"
#include "tests/support/edge_recorder.h"

namespace vh::test {
namespace {

class OneWireInterruptLineTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    LoadGauge();
    analyser = std::make_unique<LogicAnalyser>(*hh, recorder);
  }
  void TearDown() override {
    if (analyser) analyser->finish();
    GaugeTest::TearDown();
  }
  const std::vector<std::pair<Nanos, bool>>& Line() {
    analyser->finish();
    return recorder.edges["onewire_irq"];
  }

  EdgeRecorder recorder;
  std::unique_ptr<LogicAnalyser> analyser;
};

TEST_F(OneWireInterruptLineTest, StaysLowThroughThePassesResetsAndBytes) {
  // The first poll loads the model; the rest measure, each with its resets.
  for (int pass = 0; pass < 4; ++pass) {
    ASSERT_EQ(Poll(), 1);
    hh->run_for(seconds(5));
  }
  ASSERT_GE(master().resets(), 8u);
  EXPECT_FALSE(recorder.initial_level.at("onewire_irq"));
  EXPECT_TRUE(Line().empty()) << "the line rose " << recorder.edges["onewire_irq"].size() / 2 << " times";
}

// The probe itself: an enable that software leaves on shows as the line's
// level from the status bit's coming to its clearing.
TEST_F(OneWireInterruptLineTest, AnEnabledPresenceDoneRaisesTheLineUntilTheRegisterRead) {
  master().write32(OneWireMaster::kInterruptEnable, OneWireMaster::kPd);  // EPD
  master().write32(OneWireMaster::kCommand, OneWireMaster::kCmdReset);
  Nanos start = hh->now();
  hh->run_for(millis(5));
  Nanos read_at = hh->now();
  (void)master().read32(OneWireMaster::kInterrupt);  // clears PD
  hh->run_for(millis(100));
  const auto& line = Line();
  ASSERT_EQ(line.size(), 2u);
  EXPECT_TRUE(line[0].second);
  EXPECT_EQ(line[0].first, start + master().reset_time()) << "at the presence detect's end";
  EXPECT_FALSE(line[1].second);
  EXPECT_EQ(line[1].first, read_at);
}

}  // namespace
}  // namespace vh::test
