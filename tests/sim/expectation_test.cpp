// What `expect` means: now, within a window, for a window; the moments a
// window is looked at; the failure message; the exit status.
#include <gtest/gtest.h>

#include <map>

#include "sim/parser.h"
#include "sim/runner.h"
#include "tests/support/case_name.h"

namespace battsim {
namespace {

RunReport RunText(const std::string& text) {
  auto parsed = parse_scenario(text, "t.scn");
  for (const auto& e : parsed.errors) ADD_FAILURE() << format_error("t.scn", e);
  return run_scenario(parsed.scenario, RunOptions{});
}

// ReserveLevel is written only by the scenario once the driver has loaded, so
// it shows exactly when a window looks.
struct Case {
  const char* name;
  const char* scenario;
  int held, failed;
  const char* message;  // the one failure, or ""
};

const Case kCases[] = {
    {"now holds", "at 0 page ReserveLevel 2\nat 0 expect ReserveLevel == 2\n", 1, 0, ""},
    {"now fails with time and actual", "at 1m page ReserveLevel 2\nat 1m expect ReserveLevel > 2\n", 0, 1,
     "t.scn:2: expected ReserveLevel > 2 at 1m, got 2"},
    {"same time runs in file order", "at 10s expect ReserveLevel == 3\nat 10s page ReserveLevel 3\n", 0, 1,
     "t.scn:1: expected ReserveLevel == 3 at 10s, got 0"},
    {"within holds once the value arrives", "at 0 expect ReserveLevel == 3 within 20s\nat 10s page ReserveLevel 3\n",
     1, 0, ""},
    {"within includes its last moment", "at 0 expect ReserveLevel == 3 within 10s\nat 10s page ReserveLevel 3\n", 1, 0,
     ""},
    {"within fails at its end with the last value",
     "at 0 page ReserveLevel 1\nat 0 expect ReserveLevel == 3 within 5s\nat 10s page ReserveLevel 3\n", 0, 1,
     "t.scn:2: expected ReserveLevel == 3 at 5s, got 1"},
    {"within that held briefly still holds",
     "at 0 expect ReserveLevel == 3 within 1m\nat 10s page ReserveLevel 3\nat 11s page ReserveLevel 0\n", 1, 0, ""},
    {"for holds over its window", "at 0 page ReserveLevel 1\nat 0 expect ReserveLevel == 1 for 1m\nat 2m page ReserveLevel 4\n",
     1, 0, ""},
    {"for fails at the first moment it breaks",
     "at 0 page ReserveLevel 1\nat 0 expect ReserveLevel == 1 for 1m\nat 25s page ReserveLevel 4\nat 30s page ReserveLevel 1\n",
     0, 1, "t.scn:2: expected ReserveLevel == 1 at 25s, got 4"},
    {"for includes its last moment",
     "at 0 page ReserveLevel 1\nat 0 expect ReserveLevel == 1 for 1m\nat 1m page ReserveLevel 4\n", 0, 1,
     "t.scn:2: expected ReserveLevel == 1 at 1m, got 4"},
    {"for ends before a later change",
     "at 0 page ReserveLevel 1\nat 0 expect ReserveLevel == 1 for 1m\nat 61s page ReserveLevel 4\n", 1, 0, ""},
    {"for is looked at from its start", "at 0 expect ReserveLevel == 1 for 1m\nat 1s page ReserveLevel 1\n", 0, 1,
     "t.scn:1: expected ReserveLevel == 1 at 0s, got 0"},
    {"a setup check looks before the load", "page ReserveLevel 9\nexpect ReserveLevel == 9\nat 0 expect ReserveLevel == 5\n",
     2, 0, ""},
    {"hexadecimal values", "at 0 page EventFlags 0x20\nat 0 expect EventFlags == 32\nat 0 expect EventFlags == 0x20\n", 2, 0, ""},
    {"hexadecimal is a 32-bit field's bit pattern", "at 0 expect PageSignature == 0xAAAAAAAA\nat 0 expect PageSignature < 0\n", 2, 0, ""},
    {"32-bit fields compare signed", "at 0 page BatteryCurrent -5\nat 0 expect BatteryCurrent < 0\n", 1, 0, ""},
    {"gpio levels", "at 1s expect gpio65 == 1\nat 1s expect gpio3 == 0\n", 2, 0, ""},
    {"events not yet created count zero", "at 1s expect event.NoSuchEvent == 0\n", 1, 0, ""},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ExpectationTest : public ::testing::TestWithParam<Case> {};

TEST_P(ExpectationTest, HoldsOrFails) {
  const Case& c = GetParam();
  RunReport r = RunText(c.scenario);
  EXPECT_EQ(r.held, c.held);
  EXPECT_EQ(r.failed, c.failed);
  EXPECT_EQ(r.exit_code, c.failed > 0 ? 1 : 0);
  if (*c.message) {
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], c.message);
  } else {
    EXPECT_TRUE(r.messages.empty()) << r.messages[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Semantics, ExpectationTest, ::testing::ValuesIn(kCases), [](const auto& info) {
  return vh::test::CaseNameOf(info.param.name);
});

// While no pass runs (the system asleep, or without power) the world goes on:
// a window judges the world as it is at each moment it looks, its end included.
// A battery of 10 % under 300 mA with the monitor off the bus browns the
// system out after about half an hour: the driver, which cannot measure,
// never suspends it.
constexpr const char* kBrownsOut = "battery soc 10%\nat 0 load 300\nat 0 battery absent\n";
// Half a battery under 300 mA, suspended after a minute: the cell goes on
// draining at the sleep current.
constexpr const char* kSleeps = "battery soc 50%\nat 0 load 300\nat 1m suspend\n";

struct QuietCase {
  const char* name;
  const char* world;
  const char* check;
  bool held;
  vh::Nanos fails_after, fails_before;  // the failure's moment, strictly between
};

const QuietCase kQuietCases[] = {
    {"within sees a brown-out", kBrownsOut, "at 1s expect brownouts == 1 within 1h\n", true, 0, 0},
    {"for breaks at the brown-out", kBrownsOut, "at 1s expect brownouts == 0 for 1h\n", false, vh::minutes(20),
     vh::minutes(50)},
    {"within sees the cell drain while asleep", kSleeps, "at 30s expect soc < 49.6 within 50m\n", true, 0, 0},
    {"for breaks while asleep", kSleeps, "at 30s expect soc > 49.6 for 50m\n", false, vh::minutes(1),
     vh::minutes(50)},
};

class QuietWindowTest : public ::testing::TestWithParam<QuietCase> {};

TEST_P(QuietWindowTest, LooksWhileNoPassRuns) {
  const QuietCase& c = GetParam();
  // The run goes on past the window: its verdict is not the end of the run's.
  RunReport r = RunText(std::string(c.world) + c.check + "at 2h end\n");
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_EQ(r.results[0].held, c.held) << (r.messages.empty() ? "" : r.messages[0]);
  if (!c.held) {
    EXPECT_GT(r.results[0].at, c.fails_after);
    EXPECT_LT(r.results[0].at, c.fails_before);
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, QuietWindowTest, ::testing::ValuesIn(kQuietCases), [](const auto& info) {
  return vh::test::CaseNameOf(info.param.name);
});

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

// A window that closes while the system sleeps reports the value at its end,
// the same that a check written for that moment sees: also when the end
// passes while a statement runs (a call made to a sleeping system waits 10
// minutes for its return).
TEST(QuietWindowTest, AWindowsEndReadsTheWorldThen) {
  const struct {
    const char* window;
    const char* now;
    vh::Nanos end;
  } cases[] = {
      {"at 30s expect soc < 40 within 50m\nat 2h end\n", "at 50m30s expect soc < 40\n", vh::seconds(50 * 60 + 30)},
      {"at 2m expect soc < 40 within 1m\nat 2m ioctl 0x80002000\nat 2h end\n", "at 3m expect soc < 40\n",
       vh::minutes(3)},
  };
  for (const auto& c : cases) {
    RunReport window = RunText(std::string(kSleeps) + c.window);
    RunReport now = RunText(std::string(kSleeps) + c.now);
    const ExpectationResult* verdict = nullptr;
    for (const auto& e : window.results) verdict = e.text.starts_with("soc") ? &e : verdict;
    ASSERT_NE(verdict, nullptr) << c.window;
    ASSERT_EQ(now.results.size(), 1u);
    EXPECT_EQ(verdict->at, c.end) << c.window;
    EXPECT_EQ(verdict->seen, now.results[0].seen) << c.window;
  }
}

TEST(RunTest, EndsAtTheLastWindowOrAtEnd) {
  RunReport r = RunText("at 10s expect ReserveLevel == 0 for 2m\n");
  EXPECT_EQ(r.device_time, vh::minutes(2) + vh::seconds(10));
  r = RunText("at 10s page ReserveLevel 1\nat 1h end\n");
  EXPECT_EQ(r.device_time, vh::hours(1));
}

TEST(RunTest, MonitorPassesAreCountedFromTheThreadsWaits) {
  // The monitor thread waits on "BATTINT" with a 5-second time-out after
  // every pass; a pass itself takes a little device time (the 1-Wire bus), so
  // an hour holds a few less than 720.
  RunReport r = RunText("at 1h end\n");
  EXPECT_GE(r.monitor_passes, 680u);
  EXPECT_LE(r.monitor_passes, 722u);
  // One trace row per pass by default, and one at the end.
  EXPECT_GE(r.samples.size(), r.monitor_passes - 2);
  EXPECT_LE(r.samples.size(), r.monitor_passes + 1);
}

TEST(RunTest, EverySamplesAtItsInterval) {
  auto parsed = parse_scenario("at 1m end\n", "t.scn");
  RunOptions o;
  o.every = vh::seconds(10);
  RunReport r = run_scenario(parsed.scenario, o);
  // The first row is the first moment the page holds a measurement, not a
  // row of zeros at the load; the rest fall on the interval.
  ASSERT_EQ(r.samples.size(), 7u);
  EXPECT_GT(r.samples[0].t, 0);
  EXPECT_LT(r.samples[0].t, vh::seconds(10));
  for (size_t i = 1; i < r.samples.size(); ++i) EXPECT_EQ(r.samples[i].t, vh::seconds(10) * static_cast<int64_t>(i));
}

}  // namespace
}  // namespace battsim

namespace battsim {
namespace {

// `at T show page` hands over the page and the world at its moment, and
// changes nothing: the same run with it and without it.
TEST(ShowPageTest, ShowsThePageAndTheWorldAtItsMoment) {
  auto with = parse_scenario("load 200\nat 30m show page\nat 30m expect soc < 80\nat 1h end\n", "s.scn");
  auto without = parse_scenario("load 200\nat 30m expect soc < 80\nat 1h end\n", "s.scn");
  ASSERT_TRUE(with.ok() && without.ok());
  std::vector<Snapshot> shown;
  RunOptions o;
  o.on_show = [&](const Snapshot& s) { shown.push_back(s); };
  RunReport a = run_scenario(with.scenario, o);
  RunReport b = run_scenario(without.scenario, RunOptions{});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].where, "s.scn:2");
  EXPECT_EQ(shown[0].at, vh::minutes(30));
  std::map<std::string, std::string> world(shown[0].world.begin(), shown[0].world.end());
  EXPECT_EQ(world["soc"], a.results[0].seen);  // the check at the same moment sees the same
  bool percent = false;
  for (const auto& f : shown[0].page) percent = percent || (f.name == "BatteryPercent" && f.value > 0);
  EXPECT_TRUE(percent);
  EXPECT_EQ(a.monitor_passes, b.monitor_passes);
  EXPECT_EQ(a.results[0].seen, b.results[0].seen);
  auto bad = parse_scenario("at 1s show pages\n", "s.scn");
  ASSERT_EQ(bad.errors.size(), 1u);
  EXPECT_NE(bad.errors[0].message.find("unknown word 'pages'"), std::string::npos) << bad.errors[0].message;
}

}  // namespace
}  // namespace battsim
