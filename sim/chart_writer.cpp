/*
 * Draws a simulation run as one SVG picture: panels of curves over device time, rows of coloured
 * bands below them, a time axis and a colour key. The column helpers say which quantities the
 * chart wants and find them again by name in the report. write_chart turns those columns into
 * functions from a sample to a value or a colour, and the Chart class calls them for the samples
 * and writes the shapes straight to the stream. Since SVG paints in document order, the order of
 * the calls decides what lies on top. A column that is absent or a value that is NaN becomes a
 * gap, not a zero.
 */
#include "sim/chart_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sim/duration.h"
#include "sim/numbers.h"

namespace battsim {

namespace {

// All lengths are in SVG user units. The plot area is 1000 - 112 - 24 = 864 wide, and panels
// follow each other every 130 + 34 = 164 units; the gap has to hold the next panel's title and
// legend.
constexpr double kWidth = 1000;
constexpr double kLeft = 112, kRight = 24;  // plot area margins
constexpr double kPlotW = kWidth - kLeft - kRight;
constexpr double kPanelH = 130, kPanelGap = 34, kTop = 84;
constexpr double kBandH = 16, kBandGap = 6;

// Formats with one decimal and drops a trailing ".0" to keep the file small: 112.0 becomes "112",
// while 12.5 stays as it is. The length comes from write_fixed's result, not from a terminating
// zero.
std::string num(double v) {
  char buf[31];
  std::string s(buf, write_fixed(buf, v, 1, sizeof buf));
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// Makes text fit for element content. Quotes pass through unchanged, so the result must not go
// into an attribute value, which this writer puts in single quotes.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

// The drawn quantities by name. The cell's true current, capacity and cycle
// count are drawn where the world models them.
constexpr const char* kChartColumns[] = {
    "BatteryPercent", "soc",          "BatteryVoltage", "cell.mv",   "BatteryCurrent",      "BatteryDischarging",
    "BatteryTemperature", "AcOnline", "suspended",      "led1",      "ChargerEnabled",      "BatteryCycleCount",
    "BatteryFullCapacity", "cell.ma", "cell.capacity",  "cell.cycles"};
// Each name here also stands in kChartColumns, so a report recorded with the chart's columns can
// supply it.
constexpr const char* kExtremeColumns[] = {"BatteryPercent", "soc",     "BatteryVoltage", "cell.mv",
                                           "BatteryCurrent", "cell.ma", "BatteryTemperature"};

// The result is an index into a sample's values, or -1 when the run did not record the name; the
// users of the index have to test for -1.
int column_in(const std::vector<Observable>& cols, const std::string& name) {
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// A tick step of 1, 2 or 5 times a power of ten, giving about `count` ticks.
double nice_step(double span, int count) {
  // An empty span would lead to the logarithm of zero and a step of zero, with which a tick loop
  // would not advance.
  if (span <= 0) return 1;
  // For a span of 380 and a count of 5, raw is 76 and the power of ten is 10; 10, 20 and 50 are
  // too small, so the step is 100. Rounding upwards means there may be fewer ticks than asked for,
  // not many more.
  double raw = span / count;
  double p = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (raw <= m * p) return m * p;
  }
  return 10 * p;
}

// Picks the smallest step that fits at most ten whole times into the span. Two hours hold twelve
// steps of 10 minutes, which is too many, but eight of 15 minutes, so 15 minutes is chosen.
Nanos time_step(Nanos span) {
  static const Nanos kSteps[] = {vh::seconds(1),  vh::seconds(5),  vh::seconds(10), vh::seconds(30),
                                 vh::minutes(1),  vh::minutes(5),  vh::minutes(10), vh::minutes(15),
                                 vh::minutes(30), vh::hours(1),    vh::hours(2),    vh::hours(3),
                                 vh::hours(4),    vh::hours(6),    vh::hours(12),   vh::hours(24)};
  for (Nanos s : kSteps) {
    if (span / s <= 10) return s;
  }
  // Longer runs use whole days: for 25 days the integer division gives 25 / 10 + 1 = 3, a step of
  // three days. The added 1 also keeps the step above zero.
  return vh::hours(24) * (span / vh::hours(24) / 10 + 1);
}

// One curve of a panel. The label is more than legend text: write_chart compares it to decide
// which curves to remove.
struct Series {
  std::string label;
  std::string color;
  bool dashed;
  std::function<double(const Sample&)> value;  // NaN = no value
};

struct Panel {
  std::string title;
  std::string unit;
  std::vector<Series> series;
  // When set, the range is used exactly as given, without padding or rounding, even if the run has
  // no data; otherwise the panel derives it from the samples.
  std::optional<std::pair<double, double>> fixed_range;
};

// Holds references to the stream and the report, so both must outlive it. Each public drawing call
// appends finished elements at once; nothing is buffered for later.
class Chart {
 public:
  Chart(std::ostream& out, const RunReport& r) : out_(out), r_(r) {
    // The last sample's time is the right edge, which relies on samples being in time order. At
    // least 1, so that x() does not divide by zero for an empty run or a single sample at time 0.
    t_end_ = r.samples.empty() ? 1 : std::max<Nanos>(r.samples.back().t, 1);
  }

  // Time 0 falls on 112 and the end of the run on 976; half-way through is 112 + 432 = 544.
  double x(Nanos t) const { return kLeft + kPlotW * static_cast<double>(t) / static_cast<double>(t_end_); }

  // Works in two passes over the samples: the first finds the value range, the second draws the
  // curves. The frame, shading and grid are written before the curves so that they lie behind
  // them.
  void panel(const Panel& p, double top) {
    // The value range over every series.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& s : p.series) {
      for (const auto& smp : r_.samples) {
        double v = s.value(smp);
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    // The limits start as plus and minus infinity, so they stay crossed when no series gave a
    // value.
    bool have_data = lo <= hi;
    if (p.fixed_range) {
      lo = p.fixed_range->first;
      hi = p.fixed_range->second;
    } else if (!have_data) {
      lo = 0, hi = 1;
    } else {
      // A flat curve has no span to take 8 percent of, so it gets 5 percent of its value, at least
      // 1. A constant 3800 is padded by 190 to 3610 and 3990, and the rounding to steps of 100
      // below widens that to 3600 and 4000.
      double pad = std::max((hi - lo) * 0.08, hi == lo ? std::max(1.0, std::fabs(hi) * 0.05) : 0.0);
      lo -= pad, hi += pad;
    }
    double step = nice_step(hi - lo, 5);
    if (!p.fixed_range) {
      lo = std::floor(lo / step) * step;
      hi = std::ceil(hi / step) * step;
    }
    // SVG's y grows downwards, so lo maps to the panel's bottom edge and hi to its top. The
    // branches above leave hi greater than lo, which this division needs.
    auto y = [&](double v) { return top + kPanelH - kPanelH * (v - lo) / (hi - lo); };

    out_ << "<g>\n<rect x='" << num(kLeft) << "' y='" << num(top) << "' width='" << num(kPlotW) << "' height='"
         << num(kPanelH) << "' fill='#fbfbfd' stroke='#c8c8d0'/>\n";
    shade_bands(top, kPanelH);
    // The small allowance keeps the topmost line when repeated addition has carried v just past
    // hi.
    for (double v = lo; v <= hi + step * 1e-6; v += step) {
      out_ << "<line x1='" << num(kLeft) << "' x2='" << num(kLeft + kPlotW) << "' y1='" << num(y(v)) << "' y2='"
           << num(y(v)) << "' stroke='#e2e2ea'/>\n";
      out_ << "<text x='" << num(kLeft - 6) << "' y='" << num(y(v) + 4) << "' text-anchor='end' class='tick'>"
           << num(v) << "</text>\n";
    }
    time_grid(top, kPanelH);
    out_ << "<text x='" << num(kLeft) << "' y='" << num(top - 7) << "' class='title'>" << escape(p.title)
         << " <tspan class='unit'>(" << escape(p.unit) << ")</tspan></text>\n";
    // Legend, right-aligned above the panel.
    double lx = kLeft + kPlotW;
    // Placed from the right edge leftwards, hence the reverse order: the entries then read from
    // left to right as the series are listed. The width is an estimate of 7 units per character
    // plus 30 for the line sample, so "cell, true" takes 100.
    for (auto it = p.series.rbegin(); it != p.series.rend(); ++it) {
      double w = 7.0 * it->label.size() + 30;
      lx -= w;
      out_ << "<line x1='" << num(lx) << "' x2='" << num(lx + 20) << "' y1='" << num(top - 11) << "' y2='"
           << num(top - 11) << "' stroke='" << it->color << "' stroke-width='2.5'"
           << (it->dashed ? " stroke-dasharray='5 3'" : "") << "/>\n";
      out_ << "<text x='" << num(lx + 24) << "' y='" << num(top - 7) << "' class='legend'>" << escape(it->label)
           << "</text>\n";
    }
    if (!have_data) {
      out_ << "<text x='" << num(kLeft + kPlotW / 2) << "' y='" << num(top + kPanelH / 2)
           << "' text-anchor='middle' class='note'>no data in this run</text>\n";
    }
    // Values outside a fixed range are cut off at the frame. The id carries the panel's number
    // because ids must be unique in the document.
    out_ << "<clipPath id='clip" << clip_ << "'><rect x='" << num(kLeft) << "' y='" << num(top) << "' width='"
         << num(kPlotW) << "' height='" << num(kPanelH) << "'/></clipPath>\n";
    for (const auto& s : p.series) polyline(s, y);
    // Advanced only after the curves are written, as polyline() refers to the clip path by the
    // current number.
    ++clip_;
    out_ << "</g>\n";
  }

  // A band row: spans where `on` holds, in `color`, with a label at the left.
  void band(const std::string& label, double top, const std::function<std::string(const Sample&)>& color_of) {
    out_ << "<text x='" << num(kLeft - 6) << "' y='" << num(top + kBandH - 4) << "' text-anchor='end' class='band'>"
         << escape(label) << "</text>\n";
    out_ << "<rect x='" << num(kLeft) << "' y='" << num(top) << "' width='" << num(kPlotW) << "' height='"
         << num(kBandH) << "' fill='#f3f3f6'/>\n";
    spans(color_of, [&](Nanos a, Nanos b, const std::string& color) {
      // The minimum width keeps a very short span visible on a long run, where it would otherwise
      // shrink to nothing.
      out_ << "<rect x='" << num(x(a)) << "' y='" << num(top) << "' width='" << num(std::max(x(b) - x(a), 0.6))
           << "' height='" << num(kBandH) << "' fill='" << color << "'/>\n";
    });
  }

  void time_axis(double top) {
    Nanos step = time_step(t_end_);
    // Starts at 0 and may reach the very end, unlike the grid lines in the panels, which leave
    // both edges to the frame.
    for (Nanos t = 0; t <= t_end_; t += step) {
      out_ << "<text x='" << num(x(t)) << "' y='" << num(top + 14) << "' text-anchor='middle' class='tick'>"
           << format_duration(t) << "</text>\n";
    }
    out_ << "<text x='" << num(kLeft + kPlotW / 2) << "' y='" << num(top + 32)
         << "' text-anchor='middle' class='unit'>device time since the driver loaded</text>\n";
  }

  // A red line through the panels at each failed expectation's moment, with
  // its place and text as the tooltip; a cross on top marks it.
  void failures(const std::vector<ExpectationResult>& results, double top, double bottom) {
    constexpr int kMaxMarks = 200;
    int marks = 0, failed = 0;
    for (const auto& r : results) {
      if (r.held) continue;
      ++failed;
      // Goes on counting without drawing, so that the note below can give the rest: with 250
      // failures, 200 are marked and the note says 50 more. The limit bounds the size of the file.
      if (marks == kMaxMarks) continue;
      ++marks;
      // A failure later than the last sample is drawn at the right edge instead of outside the
      // plot; the tooltip still gives its real time.
      double px = x(std::min(r.at, t_end_));
      std::string tip = r.file + ":" + std::to_string(r.line) +
                        (r.repetition > 0 ? " (repetition " + std::to_string(r.repetition) + ")" : "") + ": expected " +
                        r.text + " at " + format_duration(r.at) + ", got " + r.seen;
      out_ << "<g class='failed'><title>" << escape(tip) << "</title><line x1='" << num(px) << "' x2='" << num(px)
           << "' y1='" << num(top) << "' y2='" << num(bottom)
           << "' stroke='#d62728' stroke-width='1.2' stroke-dasharray='3 2'/><text x='" << num(px) << "' y='"
           << num(top) << "' text-anchor='middle' class='fail'>&#x2715;</text></g>\n";
    }
    if (failed > marks) {
      out_ << "<text x='" << num(kLeft + kPlotW) << "' y='" << num(top - 24)
           << "' text-anchor='end' class='fail'>" << failed - marks << " more failures not marked</text>\n";
    }
  }

  // Background shading inside panels: suspended spans in grey.
  std::function<std::string(const Sample&)> shade;

 private:
  void shade_bands(double top, double h) {
    // An unset function draws no shading, so it has to be assigned before the first panel is
    // drawn.
    if (!shade) return;
    spans(shade, [&](Nanos a, Nanos b, const std::string& color) {
      out_ << "<rect x='" << num(x(a)) << "' y='" << num(top) << "' width='" << num(std::max(x(b) - x(a), 0.6))
           << "' height='" << num(h) << "' fill='" << color << "'/>\n";
    });
  }

  void time_grid(double top, double h) {
    Nanos step = time_step(t_end_);
    for (Nanos t = step; t < t_end_; t += step) {
      out_ << "<line x1='" << num(x(t)) << "' x2='" << num(x(t)) << "' y1='" << num(top) << "' y2='" << num(top + h)
           << "' stroke='#e2e2ea'/>\n";
    }
  }

  // Calls `draw` for every run of samples with the same non-empty colour; a
  // span lasts until the next sample.
  template <typename D>
  void spans(const std::function<std::string(const Sample&)>& color_of, D draw) {
    const auto& s = r_.samples;
    size_t i = 0;
    while (i < s.size()) {
      std::string c = color_of(s[i]);
      size_t j = i + 1;
      while (j < s.size() && color_of(s[j]) == c) ++j;
      // The last run has no following sample and ends at the last sample's own time. If it
      // consists of that one sample its length is zero, and the callers' minimum width makes it
      // visible.
      Nanos end = j < s.size() ? s[j].t : s.back().t;
      if (!c.empty()) draw(s[i].t, end, c);
      i = j;
    }
  }

  // Keeps, per pixel column, the first, lowest, highest and last point, so
  // that a day of passes stays a small file without losing a spike.
  template <typename Y>
  void polyline(const Series& s, Y y) {
    std::string pts;
    std::vector<std::pair<double, double>> column;
    // A value no real column has, so the first point starts a new column; the flush it causes
    // finds nothing and returns.
    int col = std::numeric_limits<int>::min();
    auto flush = [&] {
      if (column.empty()) return;
      auto lo = std::min_element(column.begin(), column.end(), [](auto& a, auto& b) { return a.second < b.second; });
      auto hi = std::max_element(column.begin(), column.end(), [](auto& a, auto& b) { return a.second < b.second; });
      std::vector<std::pair<double, double>> keep{column.front()};
      // The two extremes are added in the order in which they occurred, so the line does not run
      // backwards. Values 10, 30, 50, 5, 20 in one column are kept as 10, 50, 5, 20. In a flat
      // column both searches return the first element and neither is added.
      if (lo < hi) keep.push_back(*lo), keep.push_back(*hi);
      else if (hi < lo) keep.push_back(*hi), keep.push_back(*lo);
      keep.push_back(column.back());
      for (auto& [px, v] : keep) pts += num(px) + "," + num(y(v)) + " ";
      column.clear();
    };
    // Ends the current stretch and clears it, so each stretch between gaps becomes a polyline of
    // its own and no line bridges missing values.
    auto emit_line = [&] {
      flush();
      if (!pts.empty()) {
        out_ << "<polyline clip-path='url(#clip" << clip_ << ")' fill='none' stroke='" << s.color
             << "' stroke-width='1.8' stroke-linejoin='round'" << (s.dashed ? " stroke-dasharray='6 3'" : "")
             << " points='" << pts << "'/>\n";
      }
      pts.clear();
    };
    for (const auto& smp : r_.samples) {
      double v = s.value(smp);
      if (std::isnan(v)) {
        emit_line();
        continue;
      }
      double px = x(smp.t);
      int c = static_cast<int>(std::floor(px));
      // Flushes the finished column before the new number is taken; points of the same column just
      // accumulate.
      if (c != col) flush(), col = c;
      column.push_back({px, v});
    }
    // The last column and stretch are still held at this point and would be lost without this
    // call.
    emit_line();
  }

  std::ostream& out_;
  const RunReport& r_;
  Nanos t_end_;
  int clip_ = 0;
};

}  // namespace

std::vector<Observable> chart_columns() {
  std::vector<Observable> out;
  for (const char* name : kChartColumns) {
    // Names that find_observable does not know are left out, so positions in the result need not
    // match those in the name list.
    if (auto o = find_observable(name)) out.push_back(*o);
  }
  return out;
}

// Returns positions in the given columns, not names, so they hold for that list alone. Absent
// quantities are skipped.
std::vector<int> chart_extreme_columns(const std::vector<Observable>& columns) {
  std::vector<int> out;
  for (const char* name : kExtremeColumns) {
    int c = column_in(columns, name);
    if (c >= 0) out.push_back(c);
  }
  return out;
}

// Settles the panels first, as their number fixes the picture's height, which the opening tag must
// state. After the header it draws from top to bottom: panels, failure marks, bands, axis and key.
void write_chart(std::ostream& out, const std::string& title, const RunReport& report) {
  auto col = [&report](const char* name) { return column_in(report.columns, name); };
  auto value = [](int c, double scale = 1.0) {
    // The inner function captures index and scale by value because it lives on inside a Series. An
    // index of -1 yields NaN for each sample, so the curve is simply absent.
    return [c, scale](const Sample& s) { return c < 0 ? std::nan("") : s.values[c] * scale; };
  };
  const int cycles = col("BatteryCycleCount"), full = col("BatteryFullCapacity"), cell_ma = col("cell.ma"),
            cell_cap = col("cell.capacity"), cell_cycles = col("cell.cycles");
  const int pct = col("BatteryPercent"), soc = col("soc"), mv = col("BatteryVoltage"), cell_mv = col("cell.mv"),
            cur = col("BatteryCurrent"), dis = col("BatteryDischarging"), temp = col("BatteryTemperature"),
            ac = col("AcOnline"), susp = col("suspended"), led = col("led1"), chg = col("ChargerEnabled");

  std::vector<Panel> panels = {
      {"Battery charge", "percent",
       {{"driver (BatteryPercent)", "#1f5fbf", false, value(pct)}, {"cell, true", "#e07b00", true, value(soc)}},
       std::make_pair(0.0, 100.0)},
      {"Voltage", "mV",
       {{"driver (BatteryVoltage)", "#1f5fbf", false,
         // 0 mV is the page before the first measurement, not a reading.
         [mv](const Sample& s) { return mv < 0 || s.values[mv] == 0 ? std::nan("") : s.values[mv]; }}, {"cell terminal, true", "#e07b00", true, value(cell_mv)}},
       std::nullopt},
      {"Battery current", "mA, + charging, - discharging",
       {{"BatteryCurrent", "#7a3fb0", false,
         [cur, dis, susp](const Sample& s) {
           if (cur < 0 || std::isnan(s.values[cur])) return std::nan("");
           // Asleep, the page keeps the last published value: not the current.
           if (susp >= 0 && s.values[susp] == 1) return std::nan("");
           // The page holds the current as a magnitude and its direction in a field of its own:
           // 300 mA with the discharging flag set is drawn at -300.
           return s.values[dis] != 0 ? -s.values[cur] : s.values[cur];
         }},
        {"cell, true, while suspended", "#e07b00", true,
         [cell_ma, susp](const Sample& s) {
           // Fills the spans that the driver's curve leaves empty, so the two curves take turns
           // along the time axis.
           if (cell_ma < 0 || susp < 0 || s.values[susp] != 1) return std::nan("");
           return s.values[cell_ma];
         }}},
       std::nullopt},
      {"Battery temperature", "degC", {{"BatteryTemperature", "#c0392b", false, value(temp, 0.1)}}, std::nullopt},
  };

  // The extra panels go in before the layout is computed, so the bands and the height move down by
  // themselves.
  if (report.device_time >= kLongRun) {
    // Over days the driver learns the battery: its count of full cycles and
    // the capacity it believes, beside the cell's own where the world has them.
    panels.push_back({"Charge cycles", "equivalent full cycles",
                      {{"driver (BatteryCycleCount)", "#1f5fbf", false, value(cycles)},
                       {"cell, true", "#e07b00", true, value(cell_cycles)}},
                      std::nullopt});
    panels.push_back({"Full capacity", "mAh",
                      {{"driver (BatteryFullCapacity)", "#1f5fbf", false, value(full)},
                       {"cell, true", "#e07b00", true, value(cell_cap)}},
                      std::nullopt});
  }
  // The cell's current, cycles and capacity are drawn only where the world
  // models them: no legend for a line that cannot be there.
  for (auto& p : panels) {
    // Matches on title and label texts, so a change to either above has to be repeated here. The
    // driver's own curve stays, and with it the panel.
    std::erase_if(p.series, [&](const Series& s) {
      return (s.label == "cell, true, while suspended" && cell_ma < 0) ||
             (p.title == "Charge cycles" && s.label == "cell, true" && cell_cycles < 0) ||
             (p.title == "Full capacity" && s.label == "cell, true" && cell_cap < 0);
    });
  }
  // With four panels the bands start at 84 + 4 * 164 = 740 and the height is 740 + 4 * 22 + 64 =
  // 892; with six they start at 1068. The final 64 units hold the axis texts and the colour key.
  const double bands_top = kTop + panels.size() * (kPanelH + kPanelGap);
  const double height = bands_top + 4 * (kBandH + kBandGap) + 64;
  out << "<svg xmlns='http://www.w3.org/2000/svg' width='" << num(kWidth) << "' height='" << num(height)
      << "' viewBox='0 0 " << num(kWidth) << " " << num(height) << "' font-family='DejaVu Sans, Helvetica, Arial, sans-serif'>\n"
      << "<style>.title{font-size:13px;font-weight:bold;fill:#222}.unit{font-size:11px;font-weight:normal;fill:#666}"
         ".tick{font-size:10px;fill:#555}.legend{font-size:11px;fill:#333}.band{font-size:11px;fill:#333}"
         ".note{font-size:12px;fill:#999}.fail{font-size:11px;fill:#d62728;font-weight:bold}.head{font-size:16px;font-weight:bold;fill:#111}.sub{font-size:11px;fill:#555}</style>\n"
      << "<rect width='100%' height='100%' fill='white'/>\n";
  char sub[200];
  // The text is cut to the buffer's size if it should be longer, and is escaped when written.
  std::snprintf(sub, sizeof sub, "%s of device time, %llu monitor passes, %d expectations held, %d failed",
                format_duration(report.device_time).c_str(), static_cast<unsigned long long>(report.monitor_passes),
                report.held, report.failed);
  out << "<text x='" << num(kLeft) << "' y='24' class='head'>battsim: " << escape(title) << "</text>\n"
      << "<text x='" << num(kLeft) << "' y='40' class='sub'>" << escape(sub) << "</text>\n";

  Chart chart(out, report);
  auto is_on = [](int c) {
    // A missing column or a NaN counts as off, so its band stays empty.
    return [c](const Sample& s) { return c >= 0 && !std::isnan(s.values[c]) && s.values[c] != 0; };
  };
  auto suspended = is_on(susp);
  // Set before the panel loop below, which reads it for each panel's background.
  chart.shade = [suspended](const Sample& s) { return suspended(s) ? std::string("#e4e4e8") : std::string(); };
  for (size_t i = 0; i < panels.size(); ++i) chart.panel(panels[i], kTop + i * (kPanelH + kPanelGap));
  // Drawn after the panels so that the marks lie over the curves. They run from 4 units above the
  // first panel to 4 below the last.
  chart.failures(report.results, kTop - 4, bands_top - kPanelGap + 4);

  double y = bands_top;
  auto ac_on = is_on(ac);
  chart.band("external power", y, [ac_on](const Sample& s) { return ac_on(s) ? std::string("#3aa655") : std::string(); });
  y += kBandH + kBandGap;
  auto charging = is_on(chg);
  chart.band("charger enabled", y, [charging](const Sample& s) { return charging(s) ? std::string("#8fd19e") : std::string(); });
  y += kBandH + kBandGap;
  chart.band("suspended", y, [suspended](const Sample& s) { return suspended(s) ? std::string("#7f7f8a") : std::string(); });
  y += kBandH + kBandGap;
  // The charge LED: steady on in amber, blinking in a lighter shade.
  chart.band("charge LED", y, [led](const Sample& s) -> std::string {
    // An empty string tells spans() to draw nothing, here for an LED state that was not recorded;
    // states without a colour below end the same way.
    if (led < 0 || std::isnan(s.values[led])) return {};
    switch (static_cast<LedState>(static_cast<int>(s.values[led]))) {
      case LedState::On: return "#f0a000";
      case LedState::Fast: return "#f7c75a";
      case LedState::Slow:
      case LedState::Blink: return "#fbe3a6";
      default: return {};
    }
  });
  y += kBandH + kBandGap;
  // Takes back the gap added after the last band, so the axis begins 2 units below it.
  chart.time_axis(y - kBandGap + 2);
  // A key for the shades that are not self-explanatory.
  double ky = y + 44;
  struct Key {
    const char* color;
    const char* text;
  };
  double kx = kLeft;
  for (Key k : {Key{"#f0a000", "LED steady on"}, Key{"#f7c75a", "LED fast blink"}, Key{"#fbe3a6", "LED slow/other blink"},
                Key{"#e4e4e8", "panel shading: suspended"}, Key{"#d62728", "failed expectation"}}) {
    out << "<rect x='" << num(kx) << "' y='" << num(ky - 9) << "' width='12' height='10' fill='" << k.color
        << "' stroke='#aaa' stroke-width='0.5'/><text x='" << num(kx + 16) << "' y='" << num(ky) << "' class='legend'>"
        << k.text << "</text>\n";
    // Advances by an estimated text width: "LED steady on" has 13 characters and takes 40 + 84.5 =
    // 124.5 units.
    kx += 40 + 6.5 * std::string(k.text).size();
  }
  out << "</svg>\n";
}

}  // namespace battsim
