// A run asked to stop stops at the next moment the handheld is consistent:
// the end of a monitor pass awake, at once asleep or without power; what ran
// is reported and the checks still open are not judged.
#include <gtest/gtest.h>

#include <csignal>

#include "sim/parser.h"
#include "sim/runner.h"

namespace battsim {
namespace {

struct Case {
  const char* name;
  const char* scenario;
  vh::Nanos ask_at;          // the flag goes up at the first sample after this
  vh::Nanos within;          // of device time from the flag to the stop
  int held, unjudged;
};

const Case kCases[] = {
    {"awake, at the end of a pass", "at 10s expect ReserveLevel == 0\nat 10s expect ReserveLevel == 0 for 30d\n",
     vh::hours(1), vh::seconds(6), 1, 1},
    {"asleep, at once", "at 1m suspend\nat 30d end\n", vh::hours(2), vh::minutes(1), 0, 0},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class InterruptionTest : public ::testing::TestWithParam<Case> {};

TEST_P(InterruptionTest, StopsAtAConsistentMoment) {
  const Case& c = GetParam();
  auto parsed = parse_scenario(c.scenario, "i.scn");
  ASSERT_TRUE(parsed.ok());
  volatile std::sig_atomic_t flag = 0;
  RunOptions o;
  o.interrupt = &flag;
  vh::Nanos last = 0, asked = -1;
  o.on_sample = [&](const Sample& s) {
    last = s.t;
    if (s.t >= c.ask_at && asked < 0) flag = SIGINT, asked = s.t;
  };
  RunReport r = run_scenario(parsed.scenario, o);
  EXPECT_TRUE(r.interrupted);
  ASSERT_GE(asked, c.ask_at);
  EXPECT_GE(r.device_time, asked);
  EXPECT_LE(r.device_time, asked + c.within);
  EXPECT_EQ(r.planned_time, planned_length(parsed.scenario));
  EXPECT_EQ(r.held, c.held);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(r.unjudged, c.unjudged);
  EXPECT_EQ(r.exit_code, 0);  // the caller tells the signal
  EXPECT_EQ(last, r.device_time);  // the trace ends where the run did
}

INSTANTIATE_TEST_SUITE_P(Moments, InterruptionTest, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST(InterruptionTest, ARunNotAskedRunsToItsEnd) {
  auto parsed = parse_scenario("at 1h end\n", "i.scn");
  volatile std::sig_atomic_t flag = 0;
  RunOptions o;
  o.interrupt = &flag;
  RunReport r = run_scenario(parsed.scenario, o);
  EXPECT_FALSE(r.interrupted);
  EXPECT_EQ(r.device_time, vh::hours(1));
}

}  // namespace
}  // namespace battsim
