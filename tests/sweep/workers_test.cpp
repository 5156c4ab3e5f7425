// Points of a sweep run in worker processes: each as it runs alone, in the
// grid's order whatever order the workers end in, and a worker that dies
// costs only its own point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/handheld.h"
#include "sim/parser.h"
#include "sim/sweep/csv.h"
#include "sim/sweep/point_figures.h"
#include "sim/sweep/sweep.h"
#include "sim/sweep/worker_pool.h"

namespace battsim::sweep {
namespace {

Scenario Parse(const std::string& text) {
  auto parsed = parse_scenario(text, "w.scn");
  EXPECT_TRUE(parsed.ok());
  return parsed.scenario;
}

// Two different short days: on battery with a card, and on the charger.
const char* const kScenarios[] = {
    "battery capacity 1400\nbattery soc 60%\ntemperature 5\nload 250\n"
    "at 10m card insert\nat 20m suspend\nat 1h wake\nat 1h expect sd.loaded == 1 within 10s\nat 2h end\n",
    "battery capacity 1800\nbattery soc 30%\ntemperature 35\nload 100\n"
    "at 5m ac on\nat 5m expect ChargerEnabled == 1 within 10s\nat 1h suspend\nat 2h wake\nat 2h30m end\n",
};

std::string RunAlone(int which, uint64_t seed) { return csv_row(run_point(Parse(kScenarios[which]), seed)); }

TEST(SweepWorkersTest, HandheldsSideBySideRunAsEachAlone) {
  // Alone: one after the other in this process.
  std::string alone[2] = {RunAlone(0, 3), RunAlone(1, 3)};
  EXPECT_NE(alone[0], alone[1]);
  EXPECT_EQ(alone[0].compare(0, 2, "0,"), 0) << alone[0];
  EXPECT_EQ(alone[1].compare(0, 2, "0,"), 0) << alone[1];
  // Side by side: both scenarios at once, twice over, in four workers.
  std::vector<std::string> got;
  run_in_workers(
      8, 4, [](size_t i) { return RunAlone(static_cast<int>(i % 2), 3); },
      [&](size_t i, const WorkerOutcome& w) {
        EXPECT_EQ(w.exit_status, 0) << "point " << i;
        EXPECT_GT(w.max_rss_kb, 0);
        got.push_back(w.output);
      });
  ASSERT_EQ(got.size(), 8u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], alone[i % 2]) << "point " << i;
}

TEST(SweepWorkersTest, APointsRowHoldsItsRunsFigures) {
  auto cells = run_point(Parse(kScenarios[0]), 1);
  const auto& names = figure_columns();
  ASSERT_EQ(cells.size(), names.size());
  auto cell = [&](const std::string& name) {
    return cells.at(static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin()));
  };
  EXPECT_EQ(cell("exit"), "0");
  EXPECT_EQ(cell("held"), "1");
  EXPECT_EQ(cell("failed"), "0");
  EXPECT_GT(std::stoi(cell("passes")), 500);  // a pass every 5 s for 1h20m awake
  EXPECT_GT(std::stoi(cell("eeprom_copies")), 0);
  double soc = std::stod(cell("soc_end")), pct = std::stod(cell("percent_end"));
  EXPECT_LT(soc, 60);  // two hours at 250 mA, one of them awake
  EXPECT_GE(std::stod(cell("max_gauge_error")), std::fabs(pct - soc) - 1);
  EXPECT_TRUE(cell("brownouts").empty() || cell("brownouts") == "0") << cell("brownouts");
  EXPECT_EQ(cell("message"), "");
}

// The driver's state and the platform's binding of its calls are one per
// process: a second handheld beside the first is refused, never shared.
TEST(SweepWorkersTest, OneProcessHoldsOneHandheld) {
  vh::Handheld first;
  EXPECT_THROW(vh::Handheld second, std::logic_error);
}

TEST(SweepWorkersTest, ResultsComeInOrderAndADeadWorkerCostsOnlyItsPoint) {
  std::vector<std::pair<size_t, WorkerOutcome>> got;
  run_in_workers(
      24, 5,
      [](size_t i) -> std::string {
        if (i == 7) std::abort();
        if (i == 11) throw std::runtime_error("no such point");
        // Uneven work, so that workers end out of order.
        uint64_t x = i;
        for (uint64_t k = 0; k < (24 - i) * 200000; ++k) x = x * 6364136223846793005u + 1;
        return std::to_string(i) + (x == 42 ? "!" : "");
      },
      [&](size_t i, const WorkerOutcome& w) { got.emplace_back(i, w); });
  ASSERT_EQ(got.size(), 24u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, i);
    if (i == 7) {
      EXPECT_EQ(got[i].second.exit_status, 128 + SIGABRT);
      EXPECT_EQ(got[i].second.output, "");
    } else if (i == 11) {
      EXPECT_EQ(got[i].second.exit_status, 3);
    } else {
      EXPECT_EQ(got[i].second.exit_status, 0);
      EXPECT_EQ(got[i].second.output, std::to_string(i));
    }
  }
}

class SweepFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = ::testing::TempDir() + "sweep_XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ + "/";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + name, std::ios::binary) << text;
    return dir_ + name;
  }
  std::string dir_;
};

TEST_F(SweepFilesTest, ShardsMergeIntoTheWholeSweep) {
  Write("s.scn", "battery soc ${soc}%\nload ${load}\nat 30m suspend\nat 1h wake\nat 90m end\n");
  std::string plan = Write("p.plan", "scenario s.scn\nparam soc = 40, 90\nparam load = 100, 200, 300\nseeds 1, 2\n");
  std::vector<std::string> errors;
  auto whole = load_sweep(plan, {1, 1}, &errors);
  ASSERT_TRUE(whole) << errors.front();
  std::ostringstream all;
  auto summary = run_sweep(*whole, 3, all);
  EXPECT_EQ(summary.points, 12u);
  EXPECT_EQ(summary.failed, 0u);
  // Every shard's rows, merged by their point number, are the whole sweep's.
  std::map<int, std::string> rows;
  for (uint64_t k = 1; k <= 5; ++k) {
    auto shard = load_sweep(plan, {k, 5}, &errors);
    ASSERT_TRUE(shard);
    std::ostringstream out;
    run_sweep(*shard, 2, out);
    std::istringstream lines(out.str());
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line + "\n", csv_header(whole->plan));
    while (std::getline(lines, line)) EXPECT_TRUE(rows.emplace(std::stoi(line), line).second) << line;
  }
  std::string merged = csv_header(whole->plan);
  for (const auto& [i, line] : rows) merged += line + "\n";
  EXPECT_EQ(merged, all.str());
  EXPECT_NE(all.str().find("\n11,90,300,2,0,"), std::string::npos) << all.str();
}

TEST_F(SweepFilesTest, RefusesAPointWhoseScenarioDoesNotParse) {
  Write("s.scn", "temperature ${t}\nat 1m end\n");
  std::string plan = Write("p.plan", "scenario s.scn\nparam t = 25, hot, 30\n");
  std::vector<std::string> errors;
  EXPECT_FALSE(load_sweep(plan, {1, 1}, &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("s.scn:1:13:"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("(point 1: t=hot seed=1)"), std::string::npos) << errors[0];
  // The point is in another shard: this one runs.
  EXPECT_TRUE(load_sweep(plan, {1, 2}, &errors));
}

TEST_F(SweepFilesTest, RefusesMissingFilesAndTemplateErrors) {
  std::vector<std::string> errors;
  EXPECT_FALSE(load_sweep(dir_ + "none.plan", {1, 1}, &errors));
  EXPECT_NE(errors.at(0).find("cannot read"), std::string::npos);
  EXPECT_FALSE(load_sweep(dir_, {1, 1}, &errors));
  EXPECT_NE(errors.at(0).find("is not a regular file"), std::string::npos);
  EXPECT_FALSE(load_sweep(Write("dev.plan", "scenario /dev/zero\n"), {1, 1}, &errors));
  EXPECT_NE(errors.at(0).find("'/dev/zero' is not a regular file"), std::string::npos);
  std::string plan = Write("p.plan", "scenario gone.scn\nparam t = 1\n");
  EXPECT_FALSE(load_sweep(plan, {1, 1}, &errors));
  EXPECT_NE(errors.at(0).find("gone.scn"), std::string::npos);
  Write("s.scn", "temperature ${temp}\n");
  plan = Write("q.plan", "scenario s.scn\nparam t = 1\n");
  EXPECT_FALSE(load_sweep(plan, {1, 1}, &errors));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("${temp} is not a parameter"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("parameter 't' is not used"), std::string::npos) << errors[1];
}

}  // namespace
}  // namespace battsim::sweep
