/*
 * Draws a run's report as one SVG picture: panels of curves, coloured band rows, marks for
 * brown-outs, boots and failed checks, a key, and a list of the failures. write_chart lays the
 * parts out from top to bottom and has a Chart write each into a buffer, because the root element
 * needs the height, known only once the last line is placed. Chart holds what the parts share: the
 * time scale, the failures and the clip path number. Short runs are drawn from the samples, long
 * ones from per-day figures, which requires the series' day indices to be set before the first
 * panel is drawn.
 */
#include "sim/chart_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/chart_axes.h"
#include "sim/chart_moments.h"
#include "sim/chart_series.h"
#include "sim/duration.h"
#include "sim/numbers.h"

namespace battsim {

namespace {

// Sizes are in SVG user units. The plot area is 1000 - 172 - 24 = 804 wide; the left margin holds
// the tick and band labels, which end 6 units before the plot.
constexpr double kWidth = 1000;
constexpr double kLeft = 172, kRight = 24;  // plot area margins
constexpr double kPlotW = kWidth - kLeft - kRight;
// The gap above a panel has to hold its title and legend, whose baseline is 7 units above the
// panel's top.
constexpr double kPanelH = 130, kPanelGap = 34;
constexpr double kBandH = 16, kBandGap = 6;
constexpr double kLineH = 15;  // a line of the failures' list
// Of the failures, so many are listed in full under the chart.
constexpr size_t kListedFailures = 30;
// Caps the failures kept for marks and numbers. The list draws from the same kept ones, so a list
// limit above this one would have no effect.
constexpr size_t kMarkedFailures = 200;
// From this length of run on, the panels draw each day as its range and its
// mean: a day is then narrower than about forty pixels.
constexpr Nanos kEnvelopeRun = vh::hours(24) * 22;
// Stands for "no value"; test it with isnan, since NaN compares unequal even to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using namespace chart;
std::string num(double v) { return svg_number(v); }

// Text as XML takes it: markup characters escaped, control characters and
// bytes that are not UTF-8 (a file's name may hold any) as U+FFFD.
std::string escape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the character's length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte, or one from 0xF8 up, gives 0 and is invalid.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The length check comes first, so a character cut off by the end of the string is never read
    // past it. 0xC0 and 0xC1 could only start overlong forms of ASCII, and bytes above 0xF4 only
    // code points past the last one.
    bool valid = len > 0 && i + len <= s.size() && !(c >= 0x80 && c < 0xC2) && c <= 0xF4;
    for (size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (valid && len > 2) {
      // No overlong forms, surrogates, or code points past U+10FFFF.
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      // The second byte decides these: E0 9F and F0 8F would be overlong, ED A0 starts the
      // surrogates, and F4 90 would be U+110000.
      valid = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0) && !(c == 0xF0 && d < 0x90) &&
              !(c == 0xF4 && d >= 0x90);
    }
    // Only one byte is dropped, so reading resumes at the very next one: 0xC3 followed by a
    // less-than sign gives U+FFFD and then the escaped sign, which is not swallowed.
    if (!valid) {
      out += "\ufffd";
      ++i;
      continue;
    }
    // The attributes in this picture are quoted with single quotes, so that quote must be escaped;
    // a double quote passes unchanged. Tabs and newlines count as control characters here.
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '\'') out += "&#39;";
    else if (c < 0x20 || c == 0x7F) out += "\ufffd";
    else out.append(s, i, len);
    i += len;
  }
  return out;
}

// At most `max` bytes of `s`, cut between characters, with an ellipsis.
std::string shortened(const std::string& s, size_t max) {
  // The limit does not count the ellipsis, which adds three bytes of UTF-8 to a text that was cut.
  if (s.size() <= max) return s;
  // s[end] is the first byte to be dropped, and exists because the text is longer than max. While
  // it is a continuation byte the cut would split a character, so the cut moves back: bytes 61 C3
  // A9 with max 2 leave only 61.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end) + "\u2026";
}

// The drawn quantities by name. The cell's true current, temperature,
// capacity and cycle count are drawn where the world models them.
constexpr const char* kChartColumns[] = {
    "BatteryPercent", "soc",          "BatteryVoltage", "cell.mv",          "BatteryCurrent",  "BatteryDischarging",
    "BatteryTemperature", "cell.temp", "AcOnline",     "ac",               "suspended",        "suspend.forced",  "CriticalShutdown",
    "OverTemperature", "powered",     "brownouts",      "boots",            "led1",            "ChargerEnabled",
    "sd.card",        "sd.loaded",    "BatteryCycleCount", "BatteryFullCapacity", "cell.ma",  "cell.capacity",
    "cell.cycles"};
constexpr const char* kExtremeColumns[] = {"BatteryPercent", "soc",     "BatteryVoltage",     "cell.mv",
                                           "BatteryCurrent", "cell.ma", "BatteryTemperature", "cell.temp"};

// Position of the first column with this name, or -1 if there is none.
int column_in(const std::vector<Observable>& cols, const std::string& name) {
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// The marks and the key use the same strokes, so a change here shows in both.
const Stroke kBrownoutMark{"#111111", "", 1.6};
const Stroke kBootMark{"#1e8449", "", 1.6};
const Stroke kFailureMark{"#d62728", "3 2", 1.2};
const Stroke kLimitLine{"#b03a2e", "2 3", 1};

// Draws the parts of one picture into a stream. It keeps references to the stream and the report
// and pointers to the day figures and to results inside the report, so these must outlive it and
// the results must not move meanwhile.
class Chart {
 public:
  // The moments are computed from c_, and members are initialised in the order of their
  // declaration, so c_ has to stay declared before m_. The day figures are read only when the run
  // is drawn by days.
  Chart(std::ostream& out, const RunReport& r, const DayFigures* days)
      : out_(out), r_(r), c_(ChartColumns::of(r.columns)), m_(run_moments(r.samples, c_)), days_(days) {
    // At least 1 even for an empty run or one whose only sample is at 0, because x() divides by
    // it.
    t_end_ = r.samples.empty() ? 1 : std::max<Nanos>(r.samples.back().t, 1);
    envelopes_ = t_end_ >= kEnvelopeRun;
    for (const auto& f : r.results) {
      if (!f.held && failures_.size() < kMarkedFailures) failures_.push_back(&f);
    }
    // Counts beyond the cap as well, so that the list can say how many failures it leaves out.
    for (const auto& f : r.results) failed_ += f.held ? 0 : 1;
  }

  const ChartColumns& columns() const { return c_; }
  const RunMoments& moments() const { return m_; }
  bool envelopes() const { return envelopes_; }
  const std::vector<const ExpectationResult*>& failures() const { return failures_; }
  size_t failed() const { return failed_; }

  // Maps device time to a horizontal position: 0 is at 172, half the run at 172 + 402 = 574, the
  // end at 976. A moment outside the run, such as a check after the last sample, lands on the
  // nearer edge.
  double x(Nanos t) const {
    return kLeft + kPlotW * static_cast<double>(std::clamp<Nanos>(t, 0, t_end_)) / static_cast<double>(t_end_);
  }

  // A sample's value as drawn, NaN where there is none. The first sample has no predecessor and
  // counts as following an awake one.
  double value(const Series& s, size_t i) const {
    return series_value(s, r_.samples[i], m_.unpowered[i], asleep(i), i > 0 && asleep(i - 1));
  }
  // Only an exact 1 counts as asleep; a NaN compares false and so reads as awake.
  bool asleep(size_t i) const { return value_at(r_.samples[i], c_.susp) == 1; }

  // SVG paints in document order, so the order of the steps is the stacking: frame, shading, grid,
  // limits, curves, and the marks on top.
  void panel(const Panel& p, double top) {
    // Starting with the bounds crossed makes "no value found" visible afterwards: lo stays above
    // hi.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& s : p.series) {
      for (size_t i = 0; i < r_.samples.size(); ++i) {
        double v = value(s, i);
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    // Without data the scale falls back to 0 to 1, so the frame and ticks are still drawn around
    // the note.
    const bool have_data = lo <= hi;
    ValueAxis axis = p.fixed_percent ? fixed_axis(0, 100)
                                     : value_axis(have_data ? lo : 0, have_data ? hi : 1, p.min_span, p.floor_at);
    // SVG's y grows downwards, so the scale is flipped: axis.lo is at the panel's bottom, axis.hi
    // at its top. On a 0 to 100 axis, 75 lies at top + 130 - 97.5 = top + 32.5. The axis must not
    // have zero height.
    auto y = [&](double v) { return top + kPanelH - kPanelH * (v - axis.lo) / (axis.hi - axis.lo); };

    out_ << "<g class='panel'>\n<rect class='plot' x='" << num(kLeft) << "' y='" << num(top) << "' width='"
         << num(kPlotW) << "' height='" << num(kPanelH) << "' fill='#fbfbfd' stroke='#c8c8d0'/>\n";
    shade(top, kPanelH);
    for (size_t k = 0; k < axis.ticks.size(); ++k) {
      double ty = y(axis.ticks[k]);
      out_ << "<line x1='" << num(kLeft) << "' x2='" << num(kLeft + kPlotW) << "' y1='" << num(ty) << "' y2='"
           << num(ty) << "' stroke='#e2e2ea'/>\n";
      out_ << "<text x='" << num(kLeft - 6) << "' y='" << num(ty + 4) << "' text-anchor='end' class='tick'>"
           << axis.labels[k] << "</text>\n";
    }
    time_grid(top, kPanelH);
    out_ << "<text x='" << num(kLeft) << "' y='" << num(top - 7) << "' class='title'>" << escape(p.title)
         << " <tspan class='unit'>(" << escape(p.unit) << ")</tspan></text>\n";
    legend(p, top, envelopes_ && p.daily);
    if (!have_data) {
      out_ << "<text x='" << num(kLeft + kPlotW / 2) << "' y='" << num(top + kPanelH / 2)
           << "' text-anchor='middle' class='note'>no data in this run</text>\n";
    }
    // Keeps the curves inside the frame. They refer to this id through clip_, which therefore
    // moves on only after the panel's last series; ids have to be unique within the document.
    out_ << "<clipPath id='clip" << clip_ << "'><rect x='" << num(kLeft) << "' y='" << num(top) << "' width='"
         << num(kPlotW) << "' height='" << num(kPanelH) << "'/></clipPath>\n";
    std::string beyond;
    for (size_t k = 0; k < p.limit_count; ++k) {
      const Limit& l = p.limits[k];
      // A limit off the scale is named in a corner instead of stretching the axis. With an axis
      // from 20 to 50, the 45 limit gets its line and the labels of 0 and 60 are joined with a
      // semicolon. A limit exactly on an edge is drawn.
      if (l.value < axis.lo || l.value > axis.hi) {
        beyond += (beyond.empty() ? "" : "; ") + std::string(l.label);
        continue;
      }
      double ly = y(l.value);
      out_ << "<line class='limit' data-value='" << num(l.value) << "' x1='" << num(kLeft) << "' x2='"
           << num(kLeft + kPlotW) << "' y1='" << num(ly) << "' y2='" << num(ly) << "' " << kLimitLine.attributes()
           << "/>\n<text x='" << num(kLeft + 4) << "' y='" << num(ly - 3) << "' class='limit-label'>"
           << escape(l.label) << "</text>\n";
    }
    if (!beyond.empty()) {
      out_ << "<text x='" << num(kLeft + kPlotW - 4) << "' y='" << num(top + kPanelH - 4)
           << "' text-anchor='end' class='limit-label'>beyond this scale: " << escape(beyond) << "</text>\n";
    }
    for (const auto& s : p.series) {
      // Series of a panel that is not daily have no day index, so they must take the polyline even
      // in a long run.
      if (envelopes_ && p.daily) envelope(s, y);
      else polyline(s, y);
    }
    marks(top, kPanelH);
    ++clip_;
    out_ << "</g>\n";
  }

  // A band row: the stretch from each sample to the next in the colour
  // `color_of` gives it (none: empty), a label at the left.
  void band(const Band& band, size_t index, double top) {
    // The index must be the band's place in bands_of, as the day figures are looked up by it.
    const std::string label = band.label;
    auto color_of = [this, &band](size_t i) { return band.colour(r_.samples[i], m_.unpowered[i], m_.state[i]); };
    out_ << "<g class='band' data-band='" << escape(label) << "'>\n<text x='" << num(kLeft - 6) << "' y='"
         << num(top + kBandH - 4) << "' text-anchor='end' class='band'>" << escape(label) << "</text>\n";
    out_ << "<rect class='row' data-band='" << escape(label) << "' x='" << num(kLeft) << "' y='" << num(top) << "' width='" << num(kPlotW)
         << "' height='" << num(kBandH) << "' fill='#f3f3f6'/>\n";
    // A long run draws the day shares instead of single stretches, but keeps the marks.
    if (envelopes_) {
      daily_fractions(label, days_->bands[index], top);
      marks(top, kBandH);
      out_ << "</g>\n";
      return;
    }
    // The minimum width of 0.6 keeps short stretches visible; in a run of one day it stands for
    // about 64 seconds. The exact times go into data-from and data-to, as the coordinates are
    // rounded.
    spans(color_of, [&](Nanos a, Nanos b, const char* color) {
      out_ << "<rect class='span' data-band='" << escape(label) << "' data-from='" << a << "' data-to='" << b << "' x='" << num(x(a)) << "' y='"
           << num(top) << "' width='" << num(std::max(x(b) - x(a), 0.6)) << "' height='" << num(kBandH)
           << "' fill='" << color << "'/>\n";
    });
    marks(top, kBandH);
    out_ << "</g>\n";
  }

  void time_axis(double top) {
    for (const auto& tick : time_ticks(t_end_)) {
      out_ << "<text x='" << num(x(tick.t)) << "' y='" << num(top + 14) << "' text-anchor='middle' class='tick'>"
           << tick.label << "</text>\n";
    }
    out_ << "<text x='" << num(kLeft + kPlotW / 2) << "' y='" << num(top + 32)
         << "' text-anchor='middle' class='unit'>device time since the driver loaded</text>\n";
  }

  // A row above the panels with each failed check's number at its moment;
  // the numbers are those of the list under the chart, the text also the
  // mark's tooltip.
  void failure_row(double top) {
    out_ << "<g class='failures'>\n<text x='" << num(kLeft - 6) << "' y='" << num(top + kBandH - 4)
         << "' text-anchor='end' class='band'>failed checks</text>\n";
    // Far enough left that the first failure gets its number.
    double last_x = -1e9;
    for (size_t k = 0; k < failures_.size(); ++k) {
      double px = x(failures_[k]->at);
      out_ << "<g class='failed'><title>" << escape(failure_text(*failures_[k])) << "</title><line class='mark failure' x1='"
           << num(px) << "' x2='" << num(px) << "' y1='" << num(top) << "' y2='" << num(top + kBandH) << "' "
           << kFailureMark.attributes() << "/>";
      // The list says it; numbers side by side would be a blot.
      if (px - last_x >= 16) {
        // Moves only when a number is written, so the distance is measured from the last number
        // and not the last mark: failures at 100, 110 and 120 are numbered at 100 and 120. The one
        // at 110 still has its mark and tooltip.
        last_x = px;
        out_ << "<text x='" << num(px + 2) << "' y='" << num(top + kBandH - 4) << "' class='fail'>" << k + 1
             << "</text>";
      }
      out_ << "</g>\n";
    }
    out_ << "</g>\n";
  }

  // Plain text, not yet escaped: the callers escape it, and the list shortens it before that.
  static std::string failure_text(const ExpectationResult& r) {
    return r.file + ":" + std::to_string(r.line) +
           (r.repetition > 0 ? " (repetition " + std::to_string(r.repetition) + ")" : "") + ": expected " + r.text +
           " at " + format_duration(r.at) + ", got " + r.seen;
  }

  // Each failed check in full: its number, place, text, moment and value.
  double failure_list(double top) {
    // Returns the baseline after the last line written, from which write_chart takes the picture's
    // height.
    double y = top;
    out_ << "<g class='failure-list'>\n";
    for (size_t k = 0; k < failures_.size() && k < kListedFailures; ++k) {
      const ExpectationResult& r = *failures_[k];
      std::string text = std::to_string(k + 1) + "  " + failure_text(r);
      // Cut before escaping: cutting afterwards could split an entity and leave malformed XML.
      text = shortened(text, 150);
      out_ << "<text x='" << num(kLeft) << "' y='" << num(y) << "' class='fail-text'>" << escape(text) << "</text>\n";
      y += kLineH;
    }
    // Counts from what was listed, not from what was kept: of 250 failures 200 are kept and 30
    // listed, so the line says 220 more.
    if (failed_ > std::min(failures_.size(), kListedFailures)) {
      out_ << "<text x='" << num(kLeft) << "' y='" << num(y) << "' class='fail-text'>\u2026 and "
           << failed_ - std::min(failures_.size(), kListedFailures) << " more failed checks (the JSON and JUnit reports list them all)</text>\n";
      y += kLineH;
    }
    out_ << "</g>\n";
    return y;
  }

 private:
  // Over a life, a band row tells per day how much of it each colour took:
  // bars stacked from the bottom, as high as the colour's share of the day.
  void daily_fractions(const std::string& label, const std::vector<BandDay>& days, double top) {
    const Nanos day = vh::hours(24);
    for (size_t d = 0; d < days.size() && static_cast<Nanos>(d) * day < t_end_; ++d) {
      // The last day may be cut short by the run's end. Its shares are then of the part that ran:
      // after 22.5 days the last bar stands for 12 hours and is as narrow.
      const Nanos from = static_cast<Nanos>(d) * day, to = std::min<Nanos>(from + day, t_end_);
      double bottom = top + kBandH;
      for (const auto& [color, t] : days[d]) {
        // Six hours of a full day give 0.25, a bar 4 high in the row of 16. Time without a colour
        // leaves the row's background showing above the stack.
        double f = std::min(1.0, static_cast<double>(t) / static_cast<double>(to - from));
        double h = kBandH * f;
        out_ << "<rect class='span daily' shape-rendering='crispEdges' data-band='" << escape(label) << "' data-day='"
             << d << "' data-share='" << num(f * 100) << "' x='" << num(x(from)) << "' y='" << num(bottom - h)
             << "' width='" << num(x(to) - x(from) + 0.4) << "' height='" << num(h) << "' fill='" << color << "'/>\n";
        bottom -= h;
      }
    }
  }

  void shade(double top, double h) {
    if (envelopes_) return;  // a life's thousand sleeps are the system band's to tell
    // An awake stretch has no look, hence no colour, and spans leaves it undrawn.
    spans([this](size_t i) { return look_of(m_.state[i]) ? look_of(m_.state[i])->shade : nullptr; },
          [&](Nanos a, Nanos b, const char* color) {
            out_ << "<rect class='shade' x='" << num(x(a)) << "' y='" << num(top) << "' width='"
                 << num(std::max(x(b) - x(a), 0.6)) << "' height='" << num(h) << "' fill='" << color << "'/>\n";
          });
  }

  // Brown-outs, boots and failed checks as lines through a panel or band,
  // from its top to its bottom only: nothing crosses the titles between.
  void marks(double top, double h) {
    auto mark = [&](const char* kind, Nanos t, const Stroke& s) {
      out_ << "<line class='mark " << kind << "' x1='" << num(x(t)) << "' x2='" << num(x(t)) << "' y1='" << num(top)
           << "' y2='" << num(top + h) << "' " << s.attributes() << "/>\n";
    };
    for (Nanos t : m_.brownouts) mark("brownout", t, kBrownoutMark);
    for (Nanos t : m_.boots) mark("boot", t, kBootMark);
    for (const auto* f : failures_) mark("failure", f->at, kFailureMark);
  }

  void legend(const Panel& p, double top, bool daily) {
    // Laid out from the right edge leftwards with the series taken in reverse, so the entries
    // still read in the panel's order.
    double lx = kLeft + kPlotW;
    for (auto it = p.series.rbegin(); it != p.series.rend(); ++it) {
      std::string label = it->label + (daily ? ", daily range and mean" : "");
      // An estimate, as the text's real width is unknown here: 6.2 per byte, plus 30 for the
      // swatch and the gaps. A 14-byte label takes 116.8.
      double w = 6.2 * label.size() + 30;
      lx -= w;
      double ly = top - 11;
      if (daily) {
        out_ << "<rect class='swatch' x='" << num(lx) << "' y='" << num(ly - 4) << "' width='20' height='8' "
             << (it->stroke.dash.empty() ? "fill='" + it->stroke.color + "' fill-opacity='0.25'"
                                         : "fill='none' " + Stroke{it->stroke.color, it->stroke.dash, 1}.attributes())
             << "/>\n";
      }
      out_ << "<line class='swatch' data-label='" << escape(it->label) << "' x1='" << num(lx) << "' x2='"
           << num(lx + 20) << "' y1='" << num(ly) << "' y2='" << num(ly) << "' " << it->stroke.attributes() << "/>\n";
      out_ << "<text x='" << num(lx + 24) << "' y='" << num(top - 7) << "' class='legend'>" << escape(label)
           << "</text>\n";
    }
  }

  void time_grid(double top, double h) {
    for (const auto& tick : time_ticks(t_end_)) {
      // The frame already has a line at both ends of the run.
      if (tick.t == 0 || tick.t >= t_end_) continue;
      out_ << "<line x1='" << num(x(tick.t)) << "' x2='" << num(x(tick.t)) << "' y1='" << num(top) << "' y2='"
           << num(top + h) << "' stroke='#e2e2ea'/>\n";
    }
  }

  // Calls `draw` for every run of samples with the same colour (none: not
  // drawn); a stretch lasts until the next sample.
  template <typename C, typename D>
  void spans(C color_of, D draw) {
    const size_t n = r_.samples.size();
    size_t i = 0;
    while (i < n) {
      const char* c = color_of(i);
      size_t j = i + 1;
      while (j < n && same(color_of(j), c)) ++j;
      // The last stretch ends at the last sample, since nothing is known after it; one that begins
      // there has no length, and the callers' minimum width keeps it visible.
      Nanos end = j < n ? r_.samples[j].t : r_.samples.back().t;
      if (c != nullptr) draw(r_.samples[i].t, end, c);
      i = j;
    }
  }
  // Compares the text, as equal colours may come from different pointers. Two absent colours are
  // the same; an absent one differs from any colour.
  static bool same(const char* a, const char* b) { return a == b || (a && b && std::string_view(a) == b); }

  // Leaves the points attribute open: the caller appends the points and closes the quote and the
  // element.
  std::string polyline_head(const Series& s, const char* kind) const {
    return "<polyline class='" + std::string(kind) + "' data-label='" + escape(s.label) + "' clip-path='url(#clip" +
           std::to_string(clip_) + ")' fill='none' " + s.stroke.attributes() + " stroke-linejoin='round' points='";
  }

  // Keeps, per pixel column, the first, lowest, highest and last point, so
  // that a day of passes stays a small file without losing a spike. A line
  // ends where the series has no value and where the power was lost: what
  // happened in between is not known.
  template <typename Y>
  void polyline(const Series& s, Y y) {
    // The points of the current pixel column wait in column, with values not yet scaled; flush
    // thins them out into pts, the text of the line so far.
    std::string pts;
    std::vector<std::pair<double, double>> column;
    int col = std::numeric_limits<int>::min();
    double held = kNaN;  // the last value drawn, for a step
    auto flush = [&] {
      if (column.empty()) return;
      auto lo = std::min_element(column.begin(), column.end(), [](auto& a, auto& b) { return a.second < b.second; });
      auto hi = std::max_element(column.begin(), column.end(), [](auto& a, auto& b) { return a.second < b.second; });
      std::vector<std::pair<double, double>> keep{column.front()};
      // The extremes go in by time, so the line never runs backwards. Of 50, 49, 48, 53, 52, 51 in
      // one column, 50, 48, 53 and 51 are kept. If the values are all equal, both iterators are
      // the first point and neither is added.
      if (lo < hi) keep.push_back(*lo), keep.push_back(*hi);
      else if (hi < lo) keep.push_back(*hi), keep.push_back(*lo);
      keep.push_back(column.back());
      for (auto& [px, v] : keep) pts += num(px) + "," + num(y(v)) + " ";
      held = column.back().second;
      column.clear();
    };
    auto end_line = [&] {
      flush();
      if (!pts.empty()) out_ << polyline_head(s, "series") << pts << "'/>\n";
      pts.clear();
      // Forgotten at a gap, so that no step is drawn from the value before it to the one after.
      held = kNaN;
      col = std::numeric_limits<int>::min();
    };
    for (size_t i = 0; i < r_.samples.size(); ++i) {
      double v = value(s, i);
      // Comes before the sample's own point is added, so the loss of power separates the two even
      // if both samples have a value.
      if (m_.lost_before[i]) end_line();
      if (std::isnan(v)) {
        end_line();
        continue;
      }
      double px = x(r_.samples[i].t);
      int c = static_cast<int>(std::floor(px));
      if (c != col) {
        // The flush has to come first, as it sets held to the finished column's last value.
        flush();
        col = c;
        // Repeats the old value at the new position to make the step's corner: 80 at 300 and then
        // 79 at 310 give points at 300,80, at 310,80 and at 310,79. Changes within one column need
        // no corner, being narrower than a pixel.
        if (s.steps && !std::isnan(held) && held != v) column.push_back({px, held});
      }
      column.push_back({px, v});
    }
    end_line();
  }

  // Per day of device time: the range of the series as a band and its
  // time-weighted mean (each kept sample's value held to the next) as a line
  // through the days' middles. A day without a value breaks both.
  template <typename Y>
  void envelope(const Series& s, Y y) {
    const Nanos day = vh::hours(24);
    std::string pts, upper, lower;
    // The page's range filled; the world's, drawn dashed like its line, as an outline over it.
    out_ << "<g class='daily-range' data-label='" << escape(s.label) << "' clip-path='url(#clip" << clip_ << ")' "
         << (s.stroke.dash.empty() ? "fill='" + s.stroke.color + "' fill-opacity='0.25' stroke='none'"
                                   : "fill='none' " + Stroke{s.stroke.color, s.stroke.dash, 1}.attributes())
         << ">";
    auto end_line = [&] {
      if (!upper.empty()) out_ << "<polygon points='" << upper << lower << "'/>";
      upper.clear(), lower.clear();
      // The mean lines are put aside until the group of ranges is closed, so that they lie on top
      // of it.
      if (!pts.empty()) mean_lines_ += polyline_head(s, "series daily-mean") + pts + "'/>\n";
      pts.clear();
    };
    // A day index still at -1 becomes a huge number here, and at() throws instead of reading
    // outside the vector.
    const std::vector<SeriesDay>& days = days_->series.at(static_cast<size_t>(s.day_index));
    for (size_t d = 0; d < days.size() && static_cast<Nanos>(d) * day < t_end_; ++d) {
      const SeriesDay& f = days[d];
      const Nanos from = static_cast<Nanos>(d) * day, to = std::min<Nanos>(from + day, t_end_);
      // Crossed bounds mean a day without a value; the negated form catches NaN bounds too.
      if (!(f.lo <= f.hi)) {
        end_line();
        continue;
      }
      // 80 for 6 hours and 60 for 18 give (480 + 1080) / 24 = 65. With no weight to divide by, the
      // middle of the range stands in.
      double mean = f.weight > 0 ? f.sum / f.weight : (f.lo + f.hi) / 2;
      upper += num(x(from)) + "," + num(y(f.hi)) + " " + num(x(to)) + "," + num(y(f.hi)) + " ";
      // Built back to front: upper runs from left to right and lower from right to left, so that
      // together they go once round the band without crossing.
      lower = num(x(to)) + "," + num(y(f.lo)) + " " + num(x(from)) + "," + num(y(f.lo)) + " " + lower;
      pts += num((x(from) + x(to)) / 2) + "," + num(y(mean)) + " ";
    }
    end_line();
    out_ << "</g>\n" << mean_lines_;
    // Emptied so that the next series does not draw these lines again.
    mean_lines_.clear();
  }

  std::ostream& out_;
  const RunReport& r_;
  ChartColumns c_;
  RunMoments m_;
  Nanos t_end_;
  bool envelopes_ = false;
  std::vector<const ExpectationResult*> failures_;
  size_t failed_ = 0;
  int clip_ = 0;
  std::string mean_lines_;  // drawn over the ranges
  const DayFigures* days_;
};

}  // namespace


std::vector<Observable> chart_columns() {
  std::vector<Observable> out;
  for (const char* name : kChartColumns) {
    // Names that are not found are left out, so a position in the result need not match the one in
    // the list of names.
    if (auto o = find_observable(name)) out.push_back(*o);
  }
  return out;
}

// Gives positions within the given columns, in the order of the names; a column that is missing is
// skipped.
std::vector<int> chart_extreme_columns(const std::vector<Observable>& columns) {
  std::vector<int> out;
  for (const char* name : kExtremeColumns) {
    int c = column_in(columns, name);
    if (c >= 0) out.push_back(c);
  }
  return out;
}

void write_chart(std::ostream& svg, const std::string& title, const RunReport& report, const ChartDays* days) {
  // Without every sample of the run, the days of the samples it kept.
  std::optional<ChartDays> own;
  // The chart keeps a pointer to these figures, so own lives at function scope and not in this
  // block.
  if (days == nullptr) {
    own.emplace(report.columns);
    for (const auto& s : report.samples) own->add(s);
    days = &*own;
  }
  // The body first: the picture's height is known at its end.
  std::ostringstream out;
  Chart chart(out, report, &days->figures());
  const ChartColumns& c = chart.columns();
  std::vector<Panel> panels = panels_of(c, report.device_time >= kLongRun);
  int daily = 0;
  for (auto& p : panels) {
    // Numbers the series of the daily panels through, from the first panel to the last. This must
    // match the order of daily_series, or a curve would be drawn from another quantity's days.
    for (auto& s : p.series) s.day_index = p.daily ? daily++ : -1;
  }

  const bool failures = !chart.failures().empty();
  // The failure row takes 56 to 72; the larger top leaves it clear of the first panel's title.
  const double top = failures ? 104 : 84;
  const double bands_top = top + panels.size() * (kPanelH + kPanelGap);
  const std::vector<Band> bands = bands_of(c);
  // The 52 leave room for the time axis, whose second line of text has its baseline 28 below the
  // end of the bands.
  const double key_top = bands_top + bands.size() * (kBandH + kBandGap) + 52;
  char sub[200];
  // A text longer than the buffer is cut, not written past its end.
  std::snprintf(sub, sizeof sub, "%s of device time, %llu monitor passes, %d expectations held, %d failed",
                format_duration(report.device_time).c_str(), static_cast<unsigned long long>(report.monitor_passes),
                report.held, report.failed);
  out << "<text x='" << num(kLeft) << "' y='24' class='head'>battsim: " << escape(title) << "</text>\n"
      << "<text x='" << num(kLeft) << "' y='40' class='sub'>" << escape(sub) << "</text>\n";
  if (failures) chart.failure_row(56);
  for (size_t i = 0; i < panels.size(); ++i) chart.panel(panels[i], top + i * (kPanelH + kPanelGap));

  double y = bands_top;
  for (size_t b = 0; b < bands.size(); ++b) {
    chart.band(bands[b], b, y);
    y += kBandH + kBandGap;
  }
  chart.time_axis(y - kBandGap + 2);

  // A key for the shades and marks, each drawn as it is drawn above.
  struct Key {
    // One of fill and stroke must be set: the drawing below takes the fill if there is one and
    // otherwise dereferences the stroke.
    const char* fill;      // a rectangle, or
    const Stroke* stroke;  // a line
    const char* text;
  };
  // These colours are written out here and not taken from the bands, so a band whose colour
  // changes needs its entry changed as well.
  std::vector<Key> keys = {{"#3aa655", nullptr, "adapter plugged in"},
                           {"#9fc5e8", nullptr, "AcOnline"},
                           {"#8fd19e", nullptr, "charger enabled"},
                           {"#1e8449", nullptr, "cell charging"},
                           {"#a3e4d7", nullptr, "card inserted"},
                           {"#117a65", nullptr, "card's block driver loaded"},
                           {"#f0a000", nullptr, "LED steady on"},
                           {"#f7c75a", nullptr, "LED fast blink"},
                           {"#fbe3a6", nullptr, "LED slow/other blink"}};
  for (const auto& l : kStates) keys.push_back({l.band, nullptr, l.text});
  keys.push_back({nullptr, &kBrownoutMark, "brown-out (last pass before)"});
  keys.push_back({nullptr, &kBootMark, "boot (first pass after)"});
  keys.push_back({nullptr, &kFailureMark, "failed check"});
  keys.push_back({nullptr, &kLimitLine, "charging window"});
  out << "<g class='key'>\n";
  double kx = kLeft, ky = key_top;
  for (const Key& k : keys) {
    double w = 34 + 6.2 * std::string(k.text).size();
    // An entry that would pass the right edge at 976 starts a new line. The width is estimated
    // from the text's bytes, as in the legend.
    if (kx + w > kLeft + kPlotW) kx = kLeft, ky += kLineH;
    if (k.fill) {
      out << "<rect class='swatch' x='" << num(kx) << "' y='" << num(ky - 9) << "' width='12' height='10' fill='"
          << k.fill << "' stroke='#aaa' stroke-width='0.5'/>";
    } else {
      out << "<line class='swatch' x1='" << num(kx + 6) << "' x2='" << num(kx + 6) << "' y1='" << num(ky - 10)
          << "' y2='" << num(ky + 1) << "' " << k.stroke->attributes() << "/>";
    }
    out << "<text x='" << num(kx + 16) << "' y='" << num(ky) << "' class='legend'>" << escape(k.text) << "</text>\n";
    kx += w;
  }
  out << "<text x='" << num(kLeft) << "' y='" << num(ky + kLineH) << "' class='legend'>panel shading: the system "
      << "band's state, lighter</text>\n</g>\n";
  // One line for the note under the key and one of space; the list of failures, if there is one,
  // moves the bottom further down.
  double bottom = ky + 2 * kLineH;
  if (failures) bottom = chart.failure_list(bottom + kLineH);
  const double height = bottom + 8;
  svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << num(kWidth) << "' height='" << num(height)
      << "' viewBox='0 0 " << num(kWidth) << " " << num(height)
      << "' font-family='DejaVu Sans, Helvetica, Arial, sans-serif'>\n"
      << "<style>.title{font-size:13px;font-weight:bold;fill:#222}.unit{font-size:11px;font-weight:normal;fill:#666}"
         ".tick{font-size:10px;fill:#555}.legend{font-size:11px;fill:#333}.band{font-size:11px;fill:#333}"
         ".note{font-size:12px;fill:#999}.fail{font-size:11px;fill:#d62728;font-weight:bold}"
         ".fail-text{font-size:11px;fill:#a01818}.limit-label{font-size:9px;fill:#b03a2e}"
         ".head{font-size:16px;font-weight:bold;fill:#111}.sub{font-size:11px;fill:#555}</style>\n"
      << "<rect width='100%' height='100%' fill='white'/>\n"
      << out.str() << "</svg>\n";
}

}  // namespace battsim
