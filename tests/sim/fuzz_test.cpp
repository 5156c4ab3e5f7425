// battsim fuzz: the EEPROM oracle, the schedules, reproducible runs that do
// not depend on the number of workers, and shrinking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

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

// A damaged first point (0xD1A6, beyond any cell) is loaded as 2550 mAh:
// its ageing step writes 2534 (0x09E6) and steps of 0; a step from the
// damaged value itself is no step of what the driver loaded.
TEST(EepromOracle, APointBeyondAnyCellAgesFromWhatACellCanHold) {
  for (bool from_bound : {true, false}) {
    EepromOracle oracle;
    EepromOracle::Image img = fresh_pack();
    img[0] = 0xD1, img[1] = 0xA6;
    oracle.reset(img);
    int32_t lowered = (from_bound ? 2550 : 0xD1A6) * 994 / 1000;
    img[0] = static_cast<uint8_t>(lowered >> 8), img[1] = static_cast<uint8_t>(lowered);
    for (int i = 2; i < 6; ++i) img[i] = from_bound ? 0 : 20;
    img[6] = 2;
    EXPECT_EQ(!oracle.check(img).has_value(), from_bound);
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

// What the vocabulary arms it also undoes: after the release of a stall
// armed for later bytes, and after the battery is seated again over a vanish
// that a suspend kept armed, the gauge measures again for the rest of the run.
struct UndoCase {
  const char* name;
  std::vector<Event> events;
};

TEST(FuzzVocabulary, WhatItArmsItUndoes) {
  const Nanos m = vh::minutes(1);
  const UndoCase cases[] = {
      {"stall armed for later bytes, then released",
       {{false, 1 * m, "one-wire-stall", "20"}, {false, 3 * m, "one-wire-release", ""}}},
      {"stall at once, then released", {{false, 1 * m, "one-wire-stall", "0"}, {false, 3 * m, "one-wire-release", ""}}},
      {"vanish armed across a suspend, then the battery seated",
       {{false, 1 * m, kWorldKind, "suspend"},
        {false, 2 * m, "monitor-vanish", "30"},
        {false, 3 * m, kWorldKind, "battery present"},
        {false, 4 * m, kWorldKind, "wake"}}},
      {"vanish, then the battery seated",
       {{false, 1 * m, "monitor-vanish", "30"}, {false, 3 * m, kWorldKind, "battery present"}}},
  };
  for (const UndoCase& c : cases) {
    SCOPED_TRACE(c.name);
    Schedule s;
    s.seed = 5;
    s.length = 40 * m;
    s.events = c.events;
    RunResult r = run_schedule(s, {});
    EXPECT_TRUE(r.violations.empty()) << r.violations.front().invariant << ": " << r.violations.front().what;
    // A pass every 5 s: some 430 in the 36 minutes after the undo.
    EXPECT_GT(r.figures.measurements, 400u);
  }
}

// A pass that ends in a suspend the driver forces (a battery too hot) is
// seen when it ends, not only once the system is woken: its row in the trace
// shows the system already asleep.
TEST(FuzzPasses, APassThatForcesASuspendIsSeenWhenItEnds) {
  Schedule s;
  s.seed = 9;
  s.length = vh::minutes(20);
  s.events = {{false, vh::minutes(10), kWorldKind, "temperature 75"}};
  std::ostringstream trace;
  RunSettings settings;
  settings.trace = &trace;
  RunResult r = run_schedule(s, settings);
  std::istringstream in(trace.str());
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  for (std::istringstream h(line); std::getline(h, line, ',');) header.push_back(line);
  size_t column = std::find(header.begin(), header.end(), "suspended") - header.begin();
  ASSERT_LT(column, header.size());
  int asleep_rows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    for (std::istringstream row(line); std::getline(row, line, ',');) cells.push_back(line);
    if (cells.size() > column && cells[column] == "1") ++asleep_rows;
  }
  EXPECT_GE(asleep_rows, 1);
  EXPECT_GE(r.figures.suspends, 1u);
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
