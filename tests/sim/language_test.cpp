// The language for long runs and sharper checks: include, repeated blocks,
// comparisons with another observable and within a tolerance, and the power
// button taking effect at its statement.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "sim/parser.h"
#include "sim/runner.h"
#include "sim/sample_series.h"

namespace battsim {
namespace {

// A directory of scenario files for include.
class Files {
 public:
  Files() {
    char tmpl[] = "/tmp/battsim_lang_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~Files() {
    for (const auto& p : made_) std::remove(p.c_str());
    rmdir((dir_ + "/sub").c_str());
    rmdir(dir_.c_str());
  }
  std::string add(const std::string& name, const std::string& text) {
    if (name.starts_with("sub/")) mkdir((dir_ + "/sub").c_str(), 0700);
    std::string p = dir_ + "/" + name;
    std::ofstream(p) << text;
    made_.push_back(p);
    return p;
  }
  std::string dir_;

 private:
  std::vector<std::string> made_;
};

std::string errors_of(const ParseResult& r, const std::string& file) {
  std::string out;
  for (const auto& e : r.errors) out += format_error(file, e) + "\n";
  return out;
}

TEST(IncludeTest, ReadsFilesRelativeToTheIncludingFile) {
  Files f;
  f.add("sub/day.scn", "at 1h ac on\ninclude night.scn\n");
  f.add("sub/night.scn", "at 2h ac off\n");
  std::string main = f.add("main.scn", "load 100\ninclude sub/day.scn\nat 3h end\n");
  auto r = parse_scenario("load 100\ninclude sub/day.scn\nat 3h end\n", main);
  ASSERT_TRUE(r.ok()) << errors_of(r, main);
  ASSERT_EQ(r.scenario.timeline.size(), 3u);
  EXPECT_EQ(r.scenario.timeline[0].at, vh::hours(1));
  EXPECT_EQ(r.scenario.timeline[1].file, f.dir_ + "/sub/night.scn");
  EXPECT_EQ(r.scenario.timeline[1].line, 1);
}

TEST(IncludeTest, CyclesMissingFilesAndErrorsInsideAreNamed) {
  Files f;
  f.add("a.scn", "include b.scn\n");
  f.add("b.scn", "include a.scn\n");
  f.add("bad.scn", "\n\nat 1s fly\n");
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"include a.scn\n", "b.scn:1:9: including 'a.scn' again makes a cycle"},
      {"include main.scn\n", "main.scn:1:9: including 'main.scn' again makes a cycle"},
      {"include none.scn\n", "main.scn:1:9: cannot include 'none.scn': No such file or directory"},
      {"include .\n", "main.scn:1:9: cannot include '.': is a directory"},
      {"include bad.scn\n", "bad.scn:3:7: unknown word 'fly'"},
      {"include\n", "main.scn:1:8: expected a file name after 'include'"},
  };
  std::string main = f.add("main.scn", "");
  for (const auto& c : cases) {
    auto r = parse_scenario(c.text, main);
    EXPECT_NE(errors_of(r, main).find(c.expected), std::string::npos) << c.text << " gave\n" << errors_of(r, main);
  }
}

TEST(RepeatTest, LaysOutEachRepetitionFromItsStart) {
  auto r = parse_scenario(
      "at 1h repeat 3 every 1d\n"
      "  at 0 ac on          # each repetition starts at 1h, 1d1h, 2d1h\n"
      "  at 8h ac off\n"
      "  at 8h expect AcOnline == 0\n"
      "done\n"
      "at 3d end\n",
      "r.scn");
  ASSERT_TRUE(r.ok()) << errors_of(r, "r.scn");
  const auto& tl = r.scenario.timeline;
  ASSERT_EQ(tl.size(), 10u);
  EXPECT_EQ(tl[0].at, vh::hours(1));
  EXPECT_EQ(tl[1].at, vh::hours(9));
  EXPECT_EQ(tl[3].at, vh::hours(25));
  EXPECT_EQ(tl[8].at, vh::hours(57));
  EXPECT_EQ(tl[8].repetition, 3);
  EXPECT_EQ(tl[8].repetitions, 3);
  EXPECT_EQ(tl[8].line, 4);
  EXPECT_EQ(tl[8].expect->text, "AcOnline == 0");
}

TEST(RepeatTest, AnIncludedFileGivesTheBlockItsLines) {
  Files f;
  f.add("day.inc", "at 0 ac off\nat 8h ac on\n");
  f.add("open.inc", "at 0 repeat 2 every 1d\n");
  f.add("close.inc", "done\n");
  std::string main = f.add("main.scn", "");
  auto r = parse_scenario("at 1h repeat 3 every 1d\ninclude day.inc\ndone\n", main);
  ASSERT_TRUE(r.ok()) << errors_of(r, main);
  ASSERT_EQ(r.scenario.timeline.size(), 6u);
  EXPECT_EQ(r.scenario.timeline[5].at, vh::hours(2 * 24 + 9));
  EXPECT_EQ(r.scenario.timeline[5].file, f.dir_ + "/day.inc");
  EXPECT_EQ(r.scenario.timeline[5].repetition, 3);
  // A block ends in the file it began in.
  auto open = parse_scenario("include open.inc\ndone\n", main);
  EXPECT_NE(errors_of(open, main).find("open.inc:1:1: a 'repeat' block without its 'done'"), std::string::npos)
      << errors_of(open, main);
  auto close = parse_scenario("at 0 repeat 2 every 1d\ninclude close.inc\ndone\n", main);
  EXPECT_NE(errors_of(close, main).find("close.inc:1:1: 'done' of a block begun in another file"), std::string::npos)
      << errors_of(close, main);
}

// Every limit holds while the input is read: a scenario that would expand past
// one is refused by the one error of the line that passed it, and nothing
// after it is read (a fan of includes would otherwise take minutes and
// gigabytes before any count was made).
TEST(LimitsTest, AreCountedAsTheInputIsRead) {
  Files f;
  // Eleven files, each including the next four times: four million includes.
  for (int i = 0; i < 10; ++i) {
    std::string next = "fan" + std::to_string(i + 1) + ".inc";
    f.add("fan" + std::to_string(i) + ".inc", "include " + next + "\ninclude " + next + "\ninclude " + next +
                                                  "\ninclude " + next + "\n");
  }
  f.add("fan10.inc", "at 1s load 100\n");
  f.add("many.inc", [] {
    std::string s;
    for (size_t i = 0; i <= kMaxStatements / 10; ++i) s += "at " + std::to_string(i) + "s load 1\n";
    return s;
  }());
  std::string lines;
  for (size_t i = 0; i <= kMaxStatements; ++i) lines += "at " + std::to_string(i) + "s load 1\n";
  std::string body, quarter;
  for (size_t i = 0; i <= kMaxStatements; ++i) body += "  at " + std::to_string(i) + "s load 1\n";
  for (size_t i = 0; i < kMaxStatements / 4; ++i) quarter += "  at " + std::to_string(i) + "s load 1\n";
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"a fan of includes", "include fan0.inc\n", "files included in all"},
      {"an included file many times", "include many.inc\ninclude many.inc\ninclude many.inc\ninclude many.inc\n"
                                      "include many.inc\ninclude many.inc\ninclude many.inc\ninclude many.inc\n"
                                      "include many.inc\ninclude many.inc\ninclude many.inc\n",
       "statements (repeated blocks and included files counted)"},
      {"plain lines", lines, ":" + std::to_string(kMaxStatements + 1) + ":11: the scenario makes more than"},
      {"a block's body", "at 0 repeat 2 every 1d\n" + body + "done\n", "the scenario makes more than"},
      {"a block's repetitions", "at 0 repeat 1000000 every 1m\nat 0 load 1\ndone\n", "the repeated block makes more than"},
      {"a block's repetitions with a block's lines before it",
       "at 0 repeat 3 every 1d\n" + quarter + "done\nat 0 repeat 3 every 1d\n" + quarter + "done\n",
       "the repeated block makes more than"},
      {"a line of many words", "at 1s eeprom 0x20" + std::string(65 * 2, ' ') + [] {
         std::string w;
         for (int i = 0; i < 1000000; ++i) w += " 1";
         return w;
       }() + "\n", "more than 64 words in a statement"},
  };
  std::string main = f.add("main.scn", "");
  for (const auto& c : cases) {
    auto r = parse_scenario(c.text, main);
    ASSERT_EQ(r.error_count(), 1u) << c.name << ":\n" << errors_of(r, main).substr(0, 2000);
    EXPECT_NE(errors_of(r, main).find(c.error), std::string::npos) << c.name << ": " << errors_of(r, main);
  }
  // At the limit itself the scenario is whole.
  auto whole = parse_scenario(lines.substr(0, lines.rfind("at ")), main);
  EXPECT_TRUE(whole.ok()) << errors_of(whole, main).substr(0, 500);
  EXPECT_EQ(whole.scenario.timeline.size(), kMaxStatements);
}

TEST(RepeatTest, RefusesWhatABlockCannotHold) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"at 0 repeat 2 every 1h\nat 0 ac on\n", "r.scn:1:1: a 'repeat' block without its 'done'"},
      {"at 0 repeat 2 every 1h\nac on\ndone\n", "r.scn:2:1: a statement in a repeated block needs its offset"},
      {"at 0 repeat 2 every 1h\nat 0 end\ndone\n", "r.scn:2:6: 'end' inside a repeated block"},
      {"at 0 repeat 2 every 1h\nat 0 repeat 2 every 1m\ndone\n", "r.scn:2:6: a repeated block cannot hold another 'repeat'"},
      {"at 0 repeat 0 every 1h\ndone\n", "r.scn:1:13: the number of repetitions 0 is out of range"},
      {"at 0 repeat 2 every 0\ndone\n", "r.scn:1:21: repetitions need a time between them greater than 0"},
      {"at 0 repeat 2 each 1h\ndone\n", "r.scn:1:15: unknown word 'each'"},
      {"done\n", "r.scn:1:1: 'done' without a 'repeat' block"},
      {"at 0 repeat 40000 every 1000d\nat 0 ac on\ndone\n", "r.scn:1:1: the repeated block runs past the longest time"},
      {"at 0 repeat 1000000 every 1s\nat 0 ac on\nat 1 ac off\ndone\n", "r.scn:1:1: the repeated block makes more than"},
      {"at 0 repeat 3 every 1h\nat 30m expect AcOnline == 1 for 1h\ndone\nat 2h end\n",
       "r.scn:2:8: the check's window runs past the end at 2h (line 4) in repetition 2 of 3"},
  };
  for (const auto& c : cases) {
    auto r = parse_scenario(c.text, "r.scn");
    EXPECT_NE(errors_of(r, "r.scn").find(c.expected), std::string::npos) << c.text << " gave\n"
                                                                          << errors_of(r, "r.scn");
  }
}

// A header with an error is the one error of its block: the block's lines and
// its `done` are still read as a block's (their own errors told), not as
// statements of the timeline or a stray `done`.
TEST(RepeatTest, ABadHeaderIsItsBlocksOnlyError) {
  struct Case {
    const char* text;
    std::vector<std::string> errors;
  } cases[] = {
      {"at 0 repeat 1000000000 every 1h\nat 0 ac on\ndone\n",
       {"r.scn:1:13: the number of repetitions 1000000000 is out of range (1 to 1e+06)"}},
      {"at 0 repeat 2 each 1h\nat 0 ac on\ndone\nat 1h ac off\n", {"r.scn:1:15: unknown word 'each' (expected every)"}},
      {"at 0 repeat 2 every 0\nat 0 fly\ndone\n",
       {"r.scn:1:21: repetitions need a time between them greater than 0", "r.scn:2:6: unknown word 'fly'"}},
  };
  for (const auto& c : cases) {
    auto r = parse_scenario(c.text, "r.scn");
    std::vector<std::string> got;
    for (const auto& e : r.errors) got.push_back(format_error("r.scn", e));
    EXPECT_EQ(got, c.errors) << c.text;
  }
}

RunReport RunText(const std::string& text) {
  auto parsed = parse_scenario(text, "t.scn");
  for (const auto& e : parsed.errors) ADD_FAILURE() << format_error("t.scn", e);
  if (!check_available(parsed.scenario).empty()) {
    RunReport unavailable;
    unavailable.exit_code = 77;
    return unavailable;
  }
  return run_scenario(parsed.scenario, RunOptions{});
}

TEST(RepeatTest, AFailureNamesTheLineInTheBlockAndTheRepetition) {
  // ReserveLevel is 0 until the second repetition writes it.
  RunReport r = RunText(
      "at 0 repeat 3 every 1m\n"
      "  at 10s expect ReserveLevel == 0\n"
      "  at 20s page ReserveLevel 2\n"
      "  at 30s page ReserveLevel 0\n"
      "done\n");
  EXPECT_EQ(r.held, 3);
  RunReport f = RunText(
      "at 0 repeat 3 every 1m\n"
      "  at 10s expect ReserveLevel == 0\n"
      "  at 20s page ReserveLevel 2\n"
      "done\n");
  EXPECT_EQ(f.held, 1);
  ASSERT_EQ(f.failed, 2);
  EXPECT_EQ(f.messages[0], "t.scn:2: repetition 2 of 3: expected ReserveLevel == 0 at 1m10s, got 2");
  ASSERT_EQ(f.results.size(), 3u);
  EXPECT_EQ(f.results[1].repetition, 2);
  EXPECT_FALSE(f.results[1].held);
}

TEST(ComparisonTest, ReadsAnotherObservableAndATolerance) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"expect BatteryPercent == soc +- 8\n", true},
      {"expect cell.mv == 3700 +- 50\n", true},
      {"expect ReserveLevel != 3 +- 0.5\n", true},
      {"at 0 expect BatteryPercent >= soc for 1h\n", true},
      {"expect ReserveLevel < 3 +- 1\n", false},      // a tolerance only with == and !=
      {"expect ReserveLevel == 3 +- -1\n", false},    // never negative
      {"expect ReserveLevel == 3 +-\n", false},
      {"expect led1 == soc\n", false},
      {"expect ReserveLevel == led1\n", false},
      {"expect ReserveLevel == nothing\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_scenario(c.text, "c.scn").ok(), c.ok) << c.text;
  EXPECT_TRUE(compare(3.05, Op::Eq, 3.0, 0.1));
  EXPECT_FALSE(compare(3.2, Op::Eq, 3.0, 0.1));
  EXPECT_TRUE(compare(3.2, Op::Ne, 3.0, 0.1));
  EXPECT_FALSE(compare(3.05, Op::Ne, 3.0, 0.1));
  EXPECT_TRUE(compare(3.0, Op::Eq, 3.0, 0));
}

TEST(ComparisonTest, ComparesTwoObservablesAtEachMoment) {
  RunReport r = RunText(
      "at 1m page ReserveLevel 4\n"
      "at 1m page OptionPackType 5\n"
      "at 1m expect ReserveLevel == OptionPackType +- 1\n"
      "at 1m expect ReserveLevel != OptionPackType\n"
      "at 1m expect ReserveLevel == OptionPackType\n");
  EXPECT_EQ(r.held, 2);
  ASSERT_EQ(r.failed, 1);
  EXPECT_EQ(r.messages[0], "t.scn:5: expected ReserveLevel == OptionPackType at 1m, got 4 (OptionPackType 5)");
}

TEST(MomentTest, SuspendAndWakeTakeEffectAtTheirStatement) {
  RunReport r = RunText(
      "at 10s suspend\n"
      "at 10s expect suspended == 1\n"
      "at 10s expect suspends == 1\n"
      "at 20s wake\n"
      "at 20s expect suspended == 0\n"
      "at 30s expect suspended == 0\n");
  if (r.exit_code == 77) GTEST_SKIP() << "no power button in this build";
  EXPECT_EQ(r.failed, 0) << (r.messages.empty() ? "" : r.messages[0]);
  EXPECT_EQ(r.held, 4);
  // The driver's power handlers take a few microseconds of device time.
  for (const auto& e : r.results) {
    EXPECT_NEAR(static_cast<double>(e.at), static_cast<double>(vh::seconds(e.line <= 3 ? 10 : e.line == 5 ? 20 : 30)),
                static_cast<double>(vh::millis(1)))
        << e.text;
  }
}

TEST(SampleSeriesTest, StaysBoundedAndKeepsSpikes) {
  SampleSeries series(64, {0});
  // A month of a pass every five seconds, flat but for one spike and one dip.
  const vh::Nanos step = vh::seconds(5);
  const int64_t n = vh::hours(24 * 30) / step;
  for (int64_t i = 0; i < n; ++i) {
    double v = i == n / 3 ? 900 : i == 2 * n / 3 ? -900 : 10;
    series.add({step * i, {v, 1}});
  }
  auto kept = series.samples();
  EXPECT_LE(kept.size(), 128u * 4);
  EXPECT_GE(kept.size(), 64u);
  double lo = 0, hi = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    lo = std::min(lo, kept[i].values[0]);
    hi = std::max(hi, kept[i].values[0]);
    if (i > 0) {
      EXPECT_LT(kept[i - 1].t, kept[i].t);
    }
  }
  EXPECT_EQ(hi, 900);
  EXPECT_EQ(lo, -900);
  EXPECT_EQ(kept.front().t, 0);
  EXPECT_EQ(kept.back().t, step * (n - 1));
}

}  // namespace
}  // namespace battsim
