#include "sim/sweep/point_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "sim/observables.h"
#include "sim/runner.h"
#include "sim/sweep/csv.h"

namespace battsim::sweep {

namespace {

std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Observables read once at the end of a point's run. One that this build
// does not have (brown-outs before the supply is modelled) gives a blank.
const std::vector<std::string> kFinalReads = {"brownouts", "eeprom.copies"};

struct PointRun {
  RunReport report;
  std::vector<std::string> read_names;  // the final reads this build knows, as asked for
};

double final_read(const PointRun& p, const std::string& name) {
  for (size_t i = 0; i < p.read_names.size() && i < p.report.final_values.size(); ++i) {
    if (p.read_names[i] == name) return p.report.final_values[i];
  }
  return std::nan("");
}

double page_value(const RunReport& r, const char* field) {
  for (const auto& f : r.final_page) {
    if (f.name == field) return static_cast<double>(f.value);
  }
  return std::nan("");
}

// The largest |BatteryPercent - soc| over the run's samples while the driver
// runs: once it has measured the battery (a voltage above 0), and not while
// the system sleeps (the page keeps the value of the last pass before it,
// up to the first pass after the wake).
double largest_gauge_error(const RunReport& r) {
  const auto& cols = trace_columns();
  size_t pct = cols.size(), soc = cols.size(), volt = cols.size(), asleep = cols.size();
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].name == "BatteryPercent") pct = i;
    if (cols[i].name == "soc") soc = i;
    if (cols[i].name == "BatteryVoltage") volt = i;
    if (cols[i].name == "suspended") asleep = i;
  }
  if (std::max({pct, soc, volt, asleep}) == cols.size()) return std::nan("");
  double worst = std::nan("");
  bool was_asleep = false;
  for (const auto& s : r.samples) {
    if (s.values.size() < cols.size()) continue;
    bool stale = s.values[asleep] == 1 || was_asleep;
    was_asleep = s.values[asleep] == 1;
    if (stale || !(s.values[volt] > 0) || std::isnan(s.values[soc])) continue;
    double e = std::fabs(s.values[pct] - s.values[soc]);
    if (std::isnan(worst) || e > worst) worst = e;
  }
  return worst;
}

struct Figure {
  std::string column;
  std::function<std::string(const PointRun&)> cell;
};

const std::vector<Figure>& figures() {
  static const std::vector<Figure> table = {
      {"exit", [](const PointRun& p) { return std::to_string(p.report.exit_code); }},
      {"held", [](const PointRun& p) { return std::to_string(p.report.held); }},
      {"failed", [](const PointRun& p) { return std::to_string(p.report.failed); }},
      {"passes", [](const PointRun& p) { return std::to_string(p.report.monitor_passes); }},
      {"percent_end", [](const PointRun& p) { return fixed(p.report.percent_end, 0); }},
      {"soc_end", [](const PointRun& p) { return p.report.soc_end ? fixed(*p.report.soc_end, 2) : std::string(); }},
      {"charge_mah", [](const PointRun& p) { return fixed(page_value(p.report, "RemainingCharge"), 0); }},
      {"brownouts", [](const PointRun& p) { return fixed(final_read(p, "brownouts"), 0); }},
      {"eeprom_copies", [](const PointRun& p) { return fixed(final_read(p, "eeprom.copies"), 0); }},
      {"max_gauge_error", [](const PointRun& p) { return fixed(largest_gauge_error(p.report), 2); }},
      {"message", [](const PointRun& p) { return p.report.messages.empty() ? std::string() : csv_cell(p.report.messages.front()); }},
  };
  return table;
}

}  // namespace

const std::vector<std::string>& figure_columns() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& f : figures()) out.push_back(f.column);
    return out;
  }();
  return names;
}

std::vector<std::string> run_point(const Scenario& scenario, uint64_t seed) {
  RunOptions options;
  options.seed = seed;
  PointRun run;
  for (const auto& name : kFinalReads) {
    if (auto o = find_observable(name)) {
      options.final_reads.push_back(*o);
      run.read_names.push_back(name);
    }
  }
  run.report = run_scenario(scenario, options);
  std::vector<std::string> cells;
  for (const auto& f : figures()) cells.push_back(f.cell(run));
  return cells;
}

std::vector<std::string> figures_without_run(int exit_status, const std::string& message) {
  std::vector<std::string> cells(figures().size());
  cells.front() = std::to_string(exit_status);
  cells.back() = csv_cell(message);
  return cells;
}

}  // namespace battsim::sweep
