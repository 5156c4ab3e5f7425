// The same scenario and seed give byte-identical traces.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/parser.h"
#include "sim/runner.h"
#include "sim/trace_writer.h"

namespace battsim {
namespace {

// Parses, runs and renders the text from scratch on each call, so two calls share no Scenario and
// comparing their strings compares two whole runs.
std::string Trace(const std::string& text, RunOptions o) {
  auto parsed = parse_scenario(text, "d.scn");
  EXPECT_TRUE(parsed.ok());
  std::ostringstream out;
  write_trace(out, run_scenario(parsed.scenario, o));
  return out.str();
}

// The texts are compared once with the default options and once with a row interval of 7 s, which
// does not divide the 17 s event time.
TEST(TraceDeterminismTest, SameScenarioSameBytes) {
  const char* text =
      "page ReserveLevel 3\n"
      "at 0 page EventFlags 0x02\n"
      "at 17s page BatteryCurrent 250\n"
      "at 2m page ReserveLevel 1\n"
      "at 30m end\n";
  RunOptions per_pass;
  RunOptions every;
  every.every = vh::seconds(7);
  for (const RunOptions& o : {per_pass, every}) {
    std::string a = Trace(text, o), b = Trace(text, o);
    EXPECT_EQ(a, b);
    // The size floor keeps the equality above from passing on two traces that are both empty or
    // cut short.
    EXPECT_GT(a.size(), 1000u);
  }
}

TEST(TraceDeterminismTest, ChargeSuspendAndCardGiveTheSameBytes) {
  const char* text =
      "battery capacity 1400\n"
      "battery soc 30%\n"
      "load 200\n"
      "at 0 ac on\n"
      "at 20m card insert\n"
      "at 40m suspend\n"
      "at 50m wake\n"
      "at 1h ac off\n"
      "at 1h30m end\n";
  auto parsed = parse_scenario(text, "d.scn");
  ASSERT_TRUE(parsed.ok());
  // A build that refuses one of these statements skips the test here, before any run, instead of
  // failing it.
  if (!check_available(parsed.scenario).empty()) GTEST_SKIP() << "the world controls have not all arrived";
  RunOptions o;
  std::string a = Trace(text, o), b = Trace(text, o);
  EXPECT_EQ(a, b);
  o.every = vh::seconds(30);
  EXPECT_EQ(Trace(text, o), Trace(text, o));
  // Pre-empted by a seed, the run is again the same, byte for byte.
  for (uint64_t seed : {1u, 2u, 3u}) {
    // The 30 s interval set above stays in force. Each seed is compared only with itself;
    // different seeds may give different traces.
    o.preempt = seed;
    EXPECT_EQ(Trace(text, o), Trace(text, o)) << "pre-emption seed " << seed;
  }
}

// The seed draws the battery monitor's converter noise: another seed, another
// run; ideal converters take the seed out of it.
TEST(TraceDeterminismTest, TheSeedChangesTheRunAndIdealConvertersIgnoreIt) {
  const std::string text =
      "battery soc 60%\n"
      "load 250\n"
      "at 30m end\n";
  RunOptions one, two;
  one.seed = 1;
  two.seed = 2;
  // Equality under one seed comes first: without it, the difference on the next line could be mere
  // variation from run to run.
  EXPECT_EQ(Trace(text, one), Trace(text, one));
  EXPECT_NE(Trace(text, one), Trace(text, two));
  EXPECT_EQ(Trace("adc ideal\n" + text, one), Trace("adc ideal\n" + text, two));
}

TEST(TraceDeterminismTest, HeaderHasTheAgreedColumns) {
  std::string t = Trace("at 10s end\n", RunOptions{});
  std::string header = t.substr(0, t.find('\n'));
  // rfind from position 0 can match only at the start, giving 0 or npos, so this is a prefix test
  // and columns after soc are allowed.
  EXPECT_EQ(header.rfind("t,BatteryPercent,BatteryVoltage,BatteryCurrent,BatteryDischarging,BatteryTemperature,"
                         "RemainingCharge,AcOnline,ChargerEnabled,FullChargeDetected,OverTemperature,"
                         "BatteryAboveCritical,CriticalShutdown,led1,gpio65,suspended,soc",
                         0),
            0u)
      << header;
}

}  // namespace
}  // namespace battsim
