// A statement or observable this build's handheld cannot serve is refused
// before the run, with FILE:LINE:COL; everything else is accepted.
#include <gtest/gtest.h>

#include <regex>

#include "sim/parser.h"
#include "sim/runner.h"
#include "sim/world.h"

namespace battsim {
namespace {

TEST(WorldAvailabilityTest, RefusalsNameTheStatementWhereItStands) {
  const char* text =
      "battery soc 50%\n"
      "at 1s ac on\n"
      "at 1s   suspend\n"
      "at 1s card insert\n"
      "at 1s pack status 1 2 3 4\n"
      "at 1s ioctl 0\n"
      "at 1s sdpower on\n"
      "at 1s expect led1 == on\n"
      "at 1s expect soc > 1\n"
      "at 1s expect sd.loaded == 0\n"
      "at 1s expect suspends == 0\n"
      "at 1s page ReserveLevel 1\n"
      "at 1s expect gpio65 == 1\n";
  auto parsed = parse_scenario(text, "w.scn");
  ASSERT_TRUE(parsed.ok());
  const std::regex form(R"(w\.scn:(\d+):(\d+): not available in this build: .+)");
  for (const auto& m : check_available(parsed.scenario)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(m, match, form)) << m;
    int line = std::stoi(match[1]);
    EXPECT_LT(line, 12) << "the frame's own page and GPIO are always there: " << m;
    // The column is the statement's first word, after `at TIME`.
    EXPECT_EQ(std::stoi(match[2]), line == 1 ? 1 : line == 3 ? 9 : 7) << m;
  }
}

TEST(WorldAvailabilityTest, PageFieldsGpioAndEventsAlwaysServe) {
  for (const char* name : {"AcOnline", "ReserveLevel", "gpio65", "wireless", "event.BATTINT", "ioctl.out3"}) {
    auto o = find_observable(name);
    ASSERT_TRUE(o.has_value()) << name;
    EXPECT_FALSE(World::missing(*o).has_value()) << name;
  }
}

}  // namespace
}  // namespace battsim
