/*
 * Loads a sweep plan and runs its points in workers, writing one CSV row for each finished point.
 * load_sweep() reads the plan and its scenario, then tries every point of the shard until too many
 * fail, so that mistakes show before anything runs. run_sweep() hands the pool two callbacks: one
 * builds and runs a point and returns its figures as text, the other puts the point's number,
 * values and seed in front and writes the row. Both find their point through its position in
 * sweep.points.
 */
#include "sim/sweep/sweep.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sim/parser.h"
#include "sim/runner.h"
#include "sim/sweep/csv.h"
#include "sim/sweep/point_figures.h"
#include "sim/sweep/worker_pool.h"

namespace battsim::sweep {

namespace {

constexpr size_t kMaxScenarioBytes = 16 << 20;
constexpr size_t kPointsReported = 5;  // points whose errors are shown before giving up

std::optional<std::string> read_file(const std::string& path, size_t limit, std::vector<std::string>* errors) {
  struct stat st {};
  // A failed stat is not reported here: the open below fails too when the file is missing, and
  // gives the message.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errors->push_back("battsim: '" + path + "' is not a regular file");
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    errors->push_back("battsim: cannot read '" + path + "'");
    return std::nullopt;
  }
  std::string text;
  char buf[65536];
  // The last, shorter block makes read() fail, yet gcount() still counts its bytes; without that
  // test the file's tail would be lost.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<size_t>(in.gcount()));
    // Tested after each block, so an oversized file is given up at most 64 KiB past the limit.
    if (text.size() > limit) {
      errors->push_back("battsim: '" + path + "' is larger than " + std::to_string(limit) + " bytes");
      return std::nullopt;
    }
  }
  return text;
}

std::string describe(const Point& p) {
  std::string out = "point " + std::to_string(p.index) + ":";
  for (const auto& [name, value] : p.bindings) out += " " + name + "=" + value;
  return out + " seed=" + std::to_string(p.seed);
}

// The seed is bound like a parameter, so `${seed}` in the scenario becomes this point's seed.
std::vector<std::pair<std::string, std::string>> bindings_with_seed(const Point& p) {
  auto b = p.bindings;
  b.emplace_back("seed", std::to_string(p.seed));
  return b;
}

// The point's scenario, parsed; the errors when it does not parse or run here.
std::optional<Scenario> point_scenario(const Sweep& s, const Point& p, std::vector<std::string>* errors) {
  auto parsed = parse_scenario(substitute(s.scenario.text, bindings_with_seed(p)), s.scenario.file);
  for (const auto& e : parsed.errors) errors->push_back(format_error(s.scenario.file, e));
  if (!parsed.ok()) return std::nullopt;
  auto missing = check_available(parsed.scenario);
  errors->insert(errors->end(), missing.begin(), missing.end());
  if (!missing.empty()) return std::nullopt;
  // Moved explicitly, since a member of a local is otherwise copied on return.
  return std::move(parsed.scenario);
}

}  // namespace

std::optional<Sweep> load_sweep(const std::string& plan_path, Shard shard, std::vector<std::string>* errors) {
  errors->clear();
  auto plan_text = read_file(plan_path, kMaxPlanBytes, errors);
  if (!plan_text) return std::nullopt;
  auto parsed = parse_plan(*plan_text, plan_path);
  if (!parsed.ok()) {
    *errors = parsed.errors;
    return std::nullopt;
  }
  Sweep s;
  s.plan = std::move(parsed.plan);
  auto text = read_file(s.plan.scenario_path, kMaxScenarioBytes, errors);
  if (!text) return std::nullopt;
  s.scenario = {std::move(*text), s.plan.scenario_path};
  *errors = check_template(s.scenario, s.plan);
  if (!errors->empty()) return std::nullopt;
  s.points = shard_points(s.plan, shard);
  size_t bad = 0;
  for (uint64_t i : s.points) {
    Point p = point_at(s.plan, i);
    std::vector<std::string> point_errors;
    // The parsed scenario is dropped and run_sweep() parses it again, so a large grid never holds
    // all its scenarios at once.
    if (point_scenario(s, p, &point_errors)) continue;
    for (const auto& e : point_errors) errors->push_back(e + " (" + describe(p) + ")");
    // Counts points, not messages: one point may add several errors.
    if (++bad == kPointsReported) {
      errors->push_back("battsim: more points of " + plan_path + " do not run; the first " +
                        std::to_string(kPointsReported) + " are shown");
      break;
    }
  }
  if (bad > 0) return std::nullopt;
  return s;
}

std::string csv_header(const Plan& plan) {
  std::vector<std::string> cells{"point"};
  for (const auto& p : plan.params) cells.push_back(p.name);
  cells.push_back("seed");
  for (const auto& f : figure_columns()) cells.push_back(f);
  return csv_row(cells);
}

SweepSummary run_sweep(const Sweep& sweep, unsigned jobs, std::ostream& csv, const SweepHooks& hooks) {
  SweepSummary summary;
  csv << csv_header(sweep.plan);
  // k is a place in this shard, not the point's number: in shard 2 of 3 the points are 1, 4, 7, so
  // k = 1 is point 4.
  auto task = [&](size_t k) {
    Point p = point_at(sweep.plan, sweep.points[k]);
    std::vector<std::string> errors;
    auto sc = point_scenario(sweep, p, &errors);
    if (!sc) throw std::runtime_error(errors.empty() ? "the scenario does not parse" : errors.front());
    auto cells = run_point(*sc, p.seed);
    std::string row = csv_row(cells);
    // The newline goes because done() adds these joined figures as one last cell, and csv_row()
    // there ends the line.
    return row.substr(0, row.size() - 1);
  };
  auto done = [&](size_t k, const WorkerOutcome& w) {
    Point p = point_at(sweep.plan, sweep.points[k]);
    std::vector<std::string> cells{std::to_string(p.index)};
    for (const auto& b : p.bindings) cells.push_back(b.second);
    cells.push_back(std::to_string(p.seed));
    std::string figures = w.output;
    // A worker that ends with 0 but gives no output is a failure too, and is entered with status
    // 2.
    if (w.exit_status != 0 || figures.empty()) {
      // Statuses above 128 carry a signal's number: 137 reads as signal 9.
      std::string why = w.exit_status > 128 ? "the worker was ended by signal " + std::to_string(w.exit_status - 128)
                                            : "the worker stopped with status " + std::to_string(w.exit_status);
      std::string row = csv_row(figures_without_run(w.exit_status == 0 ? 2 : w.exit_status, why));
      figures = row.substr(0, row.size() - 1);
    }
    cells.push_back(figures);
    // Each row reaches the file as it is made: a sweep that is stopped keeps
    // what had finished.
    csv << csv_row(cells) << std::flush;
    ++summary.points;
    // The comma makes the whole first figure 0; a row starting with `0.5,` would count as failed.
    if (figures.compare(0, 2, "0,") != 0) ++summary.failed;
    summary.largest_worker_kb = std::max(summary.largest_worker_kb, w.max_rss_kb);
    if (hooks.on_point) hooks.on_point(summary.points, sweep.points.size());
  };
  summary.interrupted = !run_in_workers(sweep.points.size(), jobs, task, done, hooks.stop);
  return summary;
}

}  // namespace battsim::sweep
