/*
 * Runs one scenario and reduces its report to a row of CSV cells. run_for_figures chooses at
 * compile time, by the concepts below, how to get the gauge error, EEPROM copies and brown-outs,
 * and leaves them in Figures. The table in figures() then turns Figures and the report into text;
 * the column names come from the same table, so header and rows agree. A figure that was not
 * obtained stays NaN and becomes an empty cell.
 */
#include "sim/sweep/point_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>

#include "sim/observables.h"
#include "sim/runner.h"
#include "sim/sweep/csv.h"

namespace battsim::sweep {

namespace {

// What this build's runner offers, a concept each: the run's own count of
// EEPROM copies and brown-outs, samples handed over as they are taken (so
// that a point's memory does not grow with its length), or else observables
// read once at the end.
template <class R> concept CountsCopiesAndBrownouts = requires(const R& r) {
  r.eeprom_copies.has_value();
  r.brownouts.has_value();
};
template <class O> concept StreamsSamples = requires(O& o) {
  o.on_sample;
  o.keep_samples = false;
  o.columns;
};
template <class O> concept ReadsAtTheEnd = requires(O& o) { o.final_reads; };

// NaN marks a missing figure because 0 is a real result. It never compares equal to itself, so it
// has to be tested with isnan.
constexpr double kBlank = std::numeric_limits<double>::quiet_NaN();

std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The largest |BatteryPercent - soc| over the samples while the driver runs:
// once it has measured the battery (a voltage above 0), and not while the
// system sleeps (the page keeps the value of the last pass before it, up to
// the first pass after the wake).
class GaugeError {
 public:
  // The order is a contract with add, which reads at_[0] to at_[3] by it; a change here needs the
  // same change there and in the size of at_.
  static const std::vector<std::string>& names() {
    static const std::vector<std::string> n = {"BatteryPercent", "soc", "BatteryVoltage", "suspended"};
    return n;
  }
  // Columns are found by name, so they may come in any order and among others. A name that is not
  // found leaves -1, and add then ignores the samples.
  explicit GaugeError(const std::vector<Observable>& columns) {
    for (size_t k = 0; k < names().size(); ++k) {
      for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == names()[k]) at_[k] = static_cast<int>(i);
      }
    }
  }
  void add(const std::vector<double>& v) {
    if (*std::min_element(std::begin(at_), std::end(at_)) < 0) return;
    double pct = v.at(at_[0]), soc = v.at(at_[1]), volt = v.at(at_[2]);
    bool asleep = v.at(at_[3]) == 1;
    // The first sample after a sleep is dropped too: with suspended at 0, 1, 1, 0, 0 the first and
    // the last sample count. was_asleep_ must be updated before the return below, or the end of a
    // sleep would be missed.
    bool stale = asleep || was_asleep_;
    was_asleep_ = asleep;
    // !(volt > 0) also refuses a NaN voltage, which volt <= 0 would let through.
    if (stale || !(volt > 0) || std::isnan(soc) || std::isnan(pct)) return;
    // std::max with NaN as its first argument returns NaN, so the first difference is taken as it
    // is.
    worst_ = std::isnan(worst_) ? std::fabs(pct - soc) : std::max(worst_, std::fabs(pct - soc));
  }
  double worst() const { return worst_; }

 private:
  int at_[4] = {-1, -1, -1, -1};
  bool was_asleep_ = false;
  double worst_ = kBlank;
};

struct Figures {
  const RunReport* report = nullptr;
  double eeprom_copies = kBlank, brownouts = kBlank, gauge_error = kBlank;
};

double page_value(const RunReport& r, const char* field) {
  for (const auto& f : r.final_page) {
    if (f.name == field) return static_cast<double>(f.value);
  }
  return kBlank;
}

// Names that find_observable does not know are dropped, so the result can be shorter than the list
// and positions may shift.
std::vector<Observable> observables(const std::vector<std::string>& names) {
  std::vector<Observable> out;
  for (const auto& n : names) {
    if (auto o = find_observable(n)) out.push_back(*o);
  }
  return out;
}

// A template, because if constexpr discards a branch that names missing members only when the type
// depends on a template parameter.
template <class Options, class Report>
Report run_for_figures(const Scenario& scenario, uint64_t seed, Figures* f) {
  Options options;
  options.seed = seed;
  std::optional<GaugeError> gauge;
  if constexpr (StreamsSamples<Options>) {
    options.columns = observables(GaugeError::names());
    options.keep_samples = false;
    gauge.emplace(options.columns);
    // The callback holds a reference to gauge, which is why gauge is declared outside this block
    // and lives through run_scenario.
    options.on_sample = [&gauge](const auto& s) { gauge->add(s.values); };
  }
  std::vector<std::string> read_names;
  if constexpr (ReadsAtTheEnd<Options> && !CountsCopiesAndBrownouts<Report>) {
    for (const char* name : {"eeprom.copies", "brownouts"}) {
      if (auto o = find_observable(name)) {
        options.final_reads.push_back(*o);
        // Records which observables were found, so that final_values can be matched to names by
        // position after the run.
        read_names.push_back(name);
      }
    }
  }
  Report r = run_scenario(scenario, options);
  // Without streaming, the samples are read from the report after the run, in the order of
  // trace_columns().
  if constexpr (!StreamsSamples<Options>) {
    gauge.emplace(trace_columns());
    for (const auto& s : r.samples) gauge->add(s.values);
  }
  f->gauge_error = gauge->worst();
  if constexpr (CountsCopiesAndBrownouts<Report>) {
    if (r.eeprom_copies) f->eeprom_copies = static_cast<double>(*r.eeprom_copies);
    if (r.brownouts) f->brownouts = static_cast<double>(*r.brownouts);
  } else if constexpr (ReadsAtTheEnd<Options>) {
    for (size_t i = 0; i < read_names.size() && i < r.final_values.size(); ++i) {
      (read_names[i] == "eeprom.copies" ? f->eeprom_copies : f->brownouts) = r.final_values[i];
    }
  }
  return r;
}

struct Figure {
  std::string column;
  std::function<std::string(const Figures&)> cell;
};

// "exit" must stay first and "message" last: figures_without_run fills the front and back cells,
// and run_sweep tells success by a row that starts with "0,".
const std::vector<Figure>& figures() {
  static const std::vector<Figure> table = {
      {"exit", [](const Figures& f) { return std::to_string(f.report->exit_code); }},
      {"held", [](const Figures& f) { return std::to_string(f.report->held); }},
      {"failed", [](const Figures& f) { return std::to_string(f.report->failed); }},
      {"passes", [](const Figures& f) { return std::to_string(f.report->monitor_passes); }},
      {"percent_end", [](const Figures& f) { return fixed(f.report->percent_end, 0); }},
      {"soc_end", [](const Figures& f) { return f.report->soc_end ? fixed(*f.report->soc_end, 2) : std::string(); }},
      {"charge_mah", [](const Figures& f) { return fixed(page_value(*f.report, "RemainingCharge"), 0); }},
      {"brownouts", [](const Figures& f) { return fixed(f.brownouts, 0); }},
      {"eeprom_copies", [](const Figures& f) { return fixed(f.eeprom_copies, 0); }},
      {"max_gauge_error", [](const Figures& f) { return fixed(f.gauge_error, 2); }},
      {"message",
       [](const Figures& f) { return f.report->messages.empty() ? std::string() : csv_cell(f.report->messages.front()); }},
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
  Figures f;
  RunReport report = run_for_figures<RunOptions, RunReport>(scenario, seed, &f);
  // The pointer is to a local, so the cells have to be built before this function returns.
  f.report = &report;
  std::vector<std::string> cells;
  for (const auto& fig : figures()) cells.push_back(fig.cell(f));
  return cells;
}

// The cells between stay empty: status 139 gives "139", nine empty cells and the message.
std::vector<std::string> figures_without_run(int exit_status, const std::string& message) {
  std::vector<std::string> cells(figures().size());
  cells.front() = std::to_string(exit_status);
  cells.back() = csv_cell(message);
  return cells;
}

}  // namespace battsim::sweep
