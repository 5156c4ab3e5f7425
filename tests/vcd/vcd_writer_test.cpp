// The dump's shape: the signal names scripts rely on, one scope, the window.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/vcd_writer.h"

namespace battsim {
namespace {

using vh::micros;

// Feeds one fixed set of edges through the given window. Ticks are 100 ns, so the edge at 100 us
// is stamped #1000.
std::string Dump(vh::Nanos from, std::optional<vh::Nanos> length) {
  std::ostringstream out;
  VcdWriter w(out, from, length);
  w.declare(0, "onewire", true);
  w.declare(1, "gpio65", false);
  w.edge(micros(100), 0, false);
  w.edge(micros(580), 0, true);
  w.edge(micros(700), 1, true);
  w.edge(micros(900), 1, true);  // no change: nothing written
  w.edge(micros(1200), 1, false);
  w.finish(micros(2000));
  return out.str();
}

TEST(VcdWriterTest, DeclaresEverySignalInOneScopeAndDumpsTheStartingLevels) {
  std::string d = Dump(0, std::nullopt);
  EXPECT_NE(d.find("$timescale 100 ns $end"), std::string::npos);
  // Codes follow the order of declaration: ! for onewire, a double quote for gpio65.
  EXPECT_NE(d.find("$scope module handheld $end\n$var wire 1 ! onewire $end\n$var wire 1 \" gpio65 $end\n"
                   "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n1!\n0\"\n$end\n"),
            std::string::npos);
  // No #9000 appears, since the repeated level at 900 us writes nothing; the finish at 2000 us
  // leaves a bare closing stamp.
  EXPECT_NE(d.find("#1000\n0!\n#5800\n1!\n#7000\n1\"\n#12000\n0\"\n#20000\n"), std::string::npos) << d;
}

// In the second case the window closes at 900 us, so gpio65's fall at 1200 us is dropped. In the
// third, gpio65 has risen and fallen before 1500 us and starts low. A window beyond the finish
// still gets its starting levels, but no closing stamp.
TEST(VcdWriterTest, AWindowStartsFromTheLevelsAtItsStartAndDropsWhatFollowsIt) {
  struct Case {
    vh::Nanos from;
    std::optional<vh::Nanos> length;
    const char* body;  // from the first time stamp
  } cases[] = {
      {micros(600), micros(700), "#6000\n$dumpvars\n1!\n0\"\n$end\n#7000\n1\"\n#12000\n0\"\n#13000\n"},
      {micros(600), micros(300), "#6000\n$dumpvars\n1!\n0\"\n$end\n#7000\n1\"\n#9000\n"},
      {micros(1500), std::nullopt, "#15000\n$dumpvars\n1!\n0\"\n$end\n#20000\n"},
      {micros(5000), micros(100), "#50000\n$dumpvars\n1!\n0\"\n$end\n"},  // after the end
  };
  for (const auto& c : cases) {
    std::string d = Dump(c.from, c.length);
    // The marker with its newline is 21 characters, so the comparison begins at the first time
    // stamp.
    EXPECT_EQ(d.substr(d.find("$enddefinitions $end\n") + 21), c.body) << c.from;
  }
}

}  // namespace
}  // namespace battsim
