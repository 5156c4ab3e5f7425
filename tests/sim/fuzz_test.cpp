// battsim fuzz: the EEPROM oracle, the schedules, reproducible runs that do
// not depend on the number of workers, and shrinking.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sim/fuzz/campaign.h"
#include "sim/fuzz/eeprom_oracle.h"
#include "sim/fuzz/shrink.h"
#include "sim/parser.h"

namespace battsim::fuzz {
namespace {

EepromOracle::Image fresh_pack() {
  EepromOracle::Image img{};
  // Full-capacity curve 1300 mAh at 0 degC rising by 20 per point, cycle
  // count 1, record 100 (2000 mAh), sense byte 0x34 = 0.
  const uint8_t first[] = {0x05, 0x14, 20, 20, 20, 20, 1, 0x00, 100};
  for (size_t i = 0; i < sizeof first; ++i) img[i] = first[i];
  img[0x39 - 0x20] = 140;
  return img;
}

// The curve 1300/1320/1340/1360/1380 lowered by 0.6 % once.
EepromOracle::Image aged(EepromOracle::Image img) {
  const int32_t lowered[] = {1300 * 994 / 1000, 1320 * 994 / 1000, 1340 * 994 / 1000, 1360 * 994 / 1000,
                             1380 * 994 / 1000};
  img[0] = static_cast<uint8_t>(lowered[0] >> 8);
  img[1] = static_cast<uint8_t>(lowered[0]);
  for (int i = 1; i < 5; ++i) img[i + 1] = static_cast<uint8_t>(lowered[i] - lowered[i - 1]);
  img[6] = 2;
  return img;
}

struct OracleCase {
  const char* name;
  int32_t published;  // lifetime discharge the driver published, mAh
  void (*change)(EepromOracle::Image&);
  bool accepted;
};

const OracleCase kOracleCases[] = {
    {"unchanged", 2000, [](EepromOracle::Image&) {}, true},
    {"record of the published discharge", 2440, [](EepromOracle::Image& b) { b[8] = 122; }, true},
    {"record never published", 2440, [](EepromOracle::Image& b) { b[8] = 121; }, false},
    {"sense byte written", 2000, [](EepromOracle::Image& b) { b[0x34 - 0x20] = 0x5E; }, false},
    {"byte the driver does not use", 2000, [](EepromOracle::Image& b) { b[0x2F - 0x20] = 1; }, false},
    {"an ageing step", 2000, [](EepromOracle::Image& b) { b = aged(b); }, true},
    {"a curve half written", 2000, [](EepromOracle::Image& b) { b[0] = aged(b)[0], b[1] = aged(b)[1]; }, false},
};

TEST(EepromOracle, AcceptsOnlyTheWritesTheDriverMeans) {
  for (const OracleCase& c : kOracleCases) {
    EepromOracle oracle;
    EepromOracle::Image img = fresh_pack();
    oracle.reset(img);
    oracle.published(c.published);
    c.change(img);
    EXPECT_EQ(!oracle.check(img).has_value(), c.accepted) << c.name;
  }
}

TEST(EepromOracle, ADamagedByteBecomesWhatTheBatteryHolds) {
  EepromOracle oracle;
  EepromOracle::Image img = fresh_pack();
  oracle.reset(img);
  img[0x3C - 0x20] = 0x77;
  EXPECT_TRUE(oracle.check(img).has_value());
  oracle.world_wrote(0x3C, 0x77);
  EXPECT_FALSE(oracle.check(img).has_value());
}

TEST(FuzzSchedule, ASeedIsOneScheduleThatTheScenarioLanguageReads) {
  Schedule a = generate_schedule(42, 3), b = generate_schedule(42, 3), c = generate_schedule(43, 3);
  EXPECT_EQ(a.events, b.events);
  EXPECT_NE(a.events, c.events);
  EXPECT_GT(a.events.size(), 50u);
  ParseResult p = parse_scenario(schedule_text(a), "schedule.scn");
  EXPECT_TRUE(p.ok()) << (p.errors.empty() ? "" : format_error("schedule.scn", p.errors.front()));
}

TEST(FuzzCampaign, ResultsDoNotDependOnTheNumberOfWorkers) {
  std::vector<std::string> by_jobs[2];
  for (int j = 0; j < 2; ++j) {
    CampaignOptions opt{6, 100, 0.5, j == 0 ? 1 : 3};
    for (const Outcome& o : run_campaign(opt, [](const Outcome&) {})) by_jobs[j].push_back(encode(o));
  }
  EXPECT_EQ(by_jobs[0], by_jobs[1]);
  EXPECT_EQ(decode(by_jobs[0][0]).seed, 100u);
  EXPECT_GT(decode(by_jobs[0][0]).figures.passes, 100u);
}

TEST(FuzzCampaign, AProcessThatDiesIsReportedNotFollowed) {
  std::string why;
  EXPECT_FALSE(in_child([]() -> std::string { std::abort(); }, &why).has_value());
  EXPECT_NE(why.find("signal"), std::string::npos) << why;
  EXPECT_EQ(in_child([] { return std::string("done"); }, &why), std::optional<std::string>("done"));
}

TEST(FuzzShrink, KeepsOnlyTheEventThatBreaksTheRun) {
  Schedule s = generate_schedule(7, 0.5);
  Event bad{false, vh::minutes(10), "no-such-kind", ""};
  s.events.push_back(bad);
  sort_events(s.events);
  auto shrunk = shrink(s, "crash");
  ASSERT_TRUE(shrunk.has_value());
  ASSERT_EQ(shrunk->schedule.events.size(), 1u);
  EXPECT_EQ(shrunk->schedule.events[0], bad);
  EXPECT_FALSE(shrunk->plain);
}

}  // namespace
}  // namespace battsim::fuzz
