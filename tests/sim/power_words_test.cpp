// The scenario words of the supply, the cell's age, the brown-out and the
// charger: what each parses to, what is refused, and what a run then shows.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/parser.h"
#include "sim/runner.h"
#include "sim/trace_writer.h"

namespace battsim {
namespace {

struct Refused {
  const char* text;
  const char* message;
};

TEST(PowerWordsTest, BadInputIsRefusedWithAClearMessage) {
  const Refused cases[] = {
      {"at 1m battery age 100\n", "setup only"},
      {"at 1m brownout 2900\n", "setup only"},
      {"adapter -5\n", "out of range"},
      {"temperature 20 over\n", "expected a duration"},
      {"temperature 20 during 1h\n", "unknown word 'during'"},
      {"charger thermistor maybe\n", "unknown word 'maybe'"},
      {"charger on\n", "unknown word 'on'"},
      {"battery soc -6%\n", "out of range (-5% to 100%)"},
      {"at 0 expect charger.phase == charging\n", "bad charger phase 'charging'"},
      {"at 0 expect charger.phase < cc\n", "compare only with == or !="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_scenario(c.text, "t.scn");
    ASSERT_EQ(parsed.errors.size(), 1u);
    EXPECT_NE(parsed.errors[0].message.find(c.message), std::string::npos) << parsed.errors[0].message;
  }
}

TEST(PowerWordsTest, TheWordsChangeTheWorldAndTheObservablesShowIt) {
  auto parsed = parse_scenario(
      "battery age 500\n"
      "battery soc 50%\n"
      "brownout 2900\n"
      "adapter 400\n"
      "charger thermistor on\n"
      "load 100\n"
      "at 0 expect cell.capacity > 1119.9\n"  // 80 %, less the calendar fade of the load
      "at 0 expect cell.capacity < 1120\n"
      "at 0 expect cell.cycles >= 500\n"
      "at 0 expect cell.cycles < 500.01\n"
      "at 0 expect boots == 1\n"
      "at 0 expect charger.phase == off\n"
      "at 1m ac on\n"
      "at 2m expect charger.phase == cc\n"
      "at 2m expect supply.ma == 400\n"
      "at 2m expect cell.ma == 300\n"
      "at 2m temperature 55 over 1h\n"
      "at 2m expect charger.phase == off within 1h\n"
      "at 2h expect BatteryTemperature >= 548\n"  // 55 degC within the converter's noise
      "at 2h expect BatteryTemperature <= 551\n"
      "at 2h expect brownouts == 0\n",
      "t.scn");
  ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0].message;
  RunReport r = run_scenario(parsed.scenario, RunOptions{});
  for (const auto& m : r.messages) ADD_FAILURE() << m;
  EXPECT_EQ(r.exit_code, 0);
}

// What the cell can give at its temperature, beside its charge at 25 degC:
// the same when warm, less in the cold (50 % of the charge stranded at
// -20 degC, 15 % at 0 degC), all of it when full.
TEST(PowerWordsTest, UsableChargeFollowsTheTemperature) {
  const char* cases[] = {
      "temperature 25\nbattery soc 60%\nat 1s expect cell.usable_soc == soc +- 0.01\n",
      "temperature -20\nbattery soc 60%\nat 1s expect cell.usable_soc == 20 +- 0.5\n",
      "temperature 0\nbattery soc 60%\nat 1s expect cell.usable_soc == 52.9 +- 0.5\n",
      "temperature 0\nbattery soc 100%\nat 1s expect cell.usable_soc == 100 +- 0.01\n",
  };
  for (const char* text : cases) {
    auto parsed = parse_scenario(text, "u.scn");
    ASSERT_TRUE(parsed.ok()) << text;
    RunReport r = run_scenario(parsed.scenario, RunOptions{});
    EXPECT_EQ(r.failed, 0) << text << (r.messages.empty() ? "" : r.messages[0]);
  }
}

// A brown-out, a boot, a ramp and an aged cell on a small adapter: the same
// inputs give the same bytes.
TEST(PowerWordsTest, BrownoutAndBootRunTheSameEveryTime) {
  const char* text =
      "battery age 300\n"
      "battery soc 30%\n"
      "temperature 5\n"
      "load 300\n"
      "adapter 600\n"
      "at 30m temperature -5 over 30m\n"
      "at 2h ac on\n"
      "at 3h end\n";
  auto trace = [&] {
    auto parsed = parse_scenario(text, "d.scn");
    EXPECT_TRUE(parsed.ok());
    RunOptions o;
    o.every = vh::seconds(30);
    RunReport r = run_scenario(parsed.scenario, o);
    std::ostringstream out;
    write_trace(out, r);
    return out.str();
  };
  std::string a = trace(), b = trace();
  EXPECT_EQ(a, b);
  EXPECT_GT(a.size(), 10000u);
}

}  // namespace
}  // namespace battsim
