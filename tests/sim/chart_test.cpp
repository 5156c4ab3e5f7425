// What the chart draws, read back from its SVG: no line across a stretch the
// samples do not cover, marks for brown-outs and boots, each kind of sleep in
// its own colour, the card, the true temperature beside the page's, readable
// axes, per-day ranges over a life, and failed checks in words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include "sim/chart_writer.h"
#include "sim/parser.h"
#include "sim/sample_series.h"
#include "tests/sim/drawn_chart.h"

namespace battsim {
namespace {

using testing::Drawn;
using testing::SvgElement;
using testing::svg_elements;
using testing::unescape;

// Reports are built by hand, drawn through testing::Drawn and judged by the SVG elements that come
// out. ReportBuilder keeps one current row of values: set changes a column, sample appends a copy
// of the row at a time, so the order of the calls is the history of the run. Expected positions
// are computed with the drawn chart's own scales (x, y_of) and expected colours are looked up in
// its key, which keeps pixel sizes and palette out of the tests. The long-run tests use a month of
// samples, where the chart draws days instead of single samples.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A run's samples made by hand: every value holds until it is set again.
class ReportBuilder {
 public:
  // The starting row is an awake handheld on its battery with no card. Units and signs differ
  // between the two sources: cell.ma is negative while discharging but BatteryCurrent is positive,
  // and BatteryTemperature counts tenths of a degree, so 250 matches a cell.temp of 25.
  ReportBuilder() {
    report_.columns = chart_columns();
    // Columns that are not set here or by a test, such as `ac`, stay NaN in the samples instead of
    // reading as a real 0.
    now_.assign(report_.columns.size(), kNaN);
    set("powered", 1).set("brownouts", 0).set("boots", 1).set("suspended", 0).set("suspend.forced", 0);
    set("CriticalShutdown", 0).set("OverTemperature", 0).set("AcOnline", 0).set("ChargerEnabled", 0);
    set("sd.card", 0).set("sd.loaded", 0).set("BatteryDischarging", 1).set("cell.ma", -150);
    set("BatteryCurrent", 150).set("BatteryPercent", 60).set("soc", 61).set("BatteryVoltage", 3800);
    set("cell.mv", 3790).set("BatteryTemperature", 250).set("cell.temp", 25);
  }
  // Changes the current row only; nothing reaches the report until the next sample. An unknown
  // name fails the test but still returns the builder, so the rest of the chain runs.
  ReportBuilder& set(const char* name, double v) {
    for (size_t i = 0; i < report_.columns.size(); ++i) {
      if (report_.columns[i].name == name) {
        now_[i] = v;
        return *this;
      }
    }
    ADD_FAILURE() << "the chart samples no " << name;
    return *this;
  }
  ReportBuilder& sample(Nanos t) {
    // The row is copied, so later sets leave earlier samples alone. The device time follows the
    // latest sample, which makes the last call decide where the run ends.
    report_.samples.push_back({t, now_});
    report_.device_time = t;
    return *this;
  }
  // Samples every `step` from `from` up to and including `to`.
  ReportBuilder& samples(Nanos from, Nanos to, Nanos step) {
    // Because `to` is included, callers that change a value at a boundary pass the boundary minus
    // 1: samples(0, 5 min - 1, 1 min) stops at minute 4 and leaves minute 5 to the next stretch.
    for (Nanos t = from; t <= to; t += step) sample(t);
    return *this;
  }
  RunReport& report() { return report_; }

 private:
  RunReport report_;
  // Holds one value per entry of report_.columns, in the same order.
  std::vector<double> now_;
};

// Tells the series read from the driver's page from the world's by their label: a label starting
// with "driver", or BatteryCurrent, which lacks that prefix.
bool page_series(const SvgElement& l) {
  std::string label = l.get("data-label");
  return label.rfind("driver", 0) == 0 || label == "BatteryCurrent";
}

// --- A stretch without samples: a brown-out from 46 to 120 minutes ---

struct GapCase {
  // Used as the suffix of the generated test's name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  bool sampled_while_off;  // --every samples the world while the handheld has no power
};
class ChartGapTest : public ::testing::TestWithParam<GapCase> {};

RunReport brownout_run(bool sampled_while_off) {
  ReportBuilder b;
  b.set("BatteryCurrent", 300).set("cell.ma", -300);
  // Over these 46 minutes f goes from 0 to 1, so the page's charge falls from 23 to 20, the true
  // one from 20 to 12 and the cell from 3500 to 3000 mV.
  for (Nanos t = 0; t <= vh::minutes(46); t += vh::seconds(30)) {
    double f = static_cast<double>(t) / static_cast<double>(vh::minutes(46));
    b.set("BatteryPercent", 23 - 3 * f).set("soc", 20 - 8 * f).set("cell.mv", 3500 - 500 * f).sample(t);
  }
  // Of the values set for the outage only brownouts keeps its value after it; the others are
  // overwritten before minute 120. Without samples in between, the report shows the outage only
  // through the 74-minute hole, this counter and boots.
  b.set("brownouts", 1).set("powered", 0).set("cell.ma", -0.1).set("cell.mv", 3350).set("cell.temp", 10);
  // The page is gone: its bytes read as zeros.
  b.set("BatteryPercent", 0).set("BatteryCurrent", 0).set("BatteryVoltage", 0).set("BatteryTemperature", 0);
  if (sampled_while_off) b.samples(vh::minutes(47), vh::minutes(119), vh::minutes(1));
  b.set("boots", 2).set("powered", 1).set("AcOnline", 1).set("ChargerEnabled", 1).set("BatteryDischarging", 0);
  b.set("BatteryCurrent", 700).set("cell.ma", 700).set("BatteryPercent", 6).set("soc", 7).set("cell.mv", 3900);
  b.set("BatteryVoltage", 3890).set("BatteryTemperature", 150).set("cell.temp", 15);
  b.samples(vh::minutes(120), vh::minutes(180), vh::seconds(30));
  return b.report();
}

TEST_P(ChartGapTest, NoLineCrossesTheOutageItsEdgesMarked) {
  Drawn d(brownout_run(GetParam().sampled_while_off));
  // The edges are the last sample before the power went and the first one after the boot.
  const double lost = d.x(vh::minutes(46)), back = d.x(vh::minutes(120));
  ASSERT_FALSE(d.all("polyline", "series").empty());
  for (const auto* l : d.all("polyline", "series")) {
    auto pts = l->points();
    for (size_t i = 1; i < pts.size(); ++i) {
      // Looks for a single segment that starts at or before the loss and ends at or after the
      // return. Shorter segments inside the outage pass this check, as the world's values may be
      // drawn there.
      EXPECT_FALSE(pts[i - 1].first <= lost + 0.05 && pts[i].first >= back - 0.05)
          << l->get("data-label") << " is drawn across the outage";
    }
    if (page_series(*l)) {
      for (auto [px, py] : pts) {
        // The half-unit margin lets points on the edges themselves through, since those samples
        // were taken with the page present.
        EXPECT_FALSE(px > lost + 0.5 && px < back - 0.5) << l->get("data-label") << " drawn while the page was gone";
      }
    }
  }
  // The world's values, where they were sampled, are drawn in the outage.
  bool true_inside = false;
  for (const auto* l : d.lines(1, "cell terminal, true")) {
    for (auto [px, py] : l->points()) true_inside = true_inside || (px > lost + 0.5 && px < back - 0.5);
  }
  // Checks both directions: the true voltage must appear inside the outage when it was sampled
  // there, and must not be made up when it was not.
  EXPECT_EQ(true_inside, GetParam().sampled_while_off);

  auto marks_at = [&](const char* kind, double at) {
    size_t n = 0;
    for (const auto* m : d.all("line", kind)) n += std::fabs(m->num("x1") - at) < 0.06 ? 1 : 0;
    return n;
  };
  // One through every panel and every band row.
  EXPECT_GE(marks_at("brownout", lost), d.plots.size() + 7);
  EXPECT_GE(marks_at("boot", back), d.plots.size() + 7);
  // The total equals the number found at the loss, so no brown-out mark stands anywhere else.
  EXPECT_EQ(d.all("line", "brownout").size(), marks_at("brownout", lost));

  const std::string no_power = d.key_colour("no power (brown-out until the next boot)");
  bool covered = false;
  for (const auto& s : d.spans("system")) {
    // One span has to reach from edge to edge; two shorter ones that meet in the middle would not
    // count.
    covered = covered || (s.fill == no_power && s.from <= vh::minutes(46) && s.to >= vh::minutes(120));
  }
  EXPECT_TRUE(covered);
}

INSTANTIATE_TEST_SUITE_P(Sampling, ChartGapTest,
                         ::testing::Values(GapCase{"at_every_pass", false}, GapCase{"at_every_interval", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Each kind of sleep in its colour ---

struct SleepCase {
  const char* name;
  bool forced;
  // The page's CriticalShutdown and OverTemperature during the sleep. They tell the forced sleeps
  // apart: with forced set and both at 0, the chart falls back to "the driver's request".
  int critical, over_temp;
  // The text of the chart's key whose colour the sleep must have.
  const char* key;
};
const SleepCase kSleeps[] = {
    {"the user's", false, 0, 0, "suspended by the user"},
    {"critical charge", true, 1, 0, "forced suspend: critical charge"},
    {"temperature", true, 0, 1, "forced suspend: temperature"},
    {"the driver's otherwise", true, 0, 0, "forced suspend: the driver's request"},
};

TEST(ChartSleepTest, EachKindOfSleepHasItsOwnColourInTheSystemBand) {
  std::set<std::string> colours;
  for (const auto& c : kSleeps) {
    ReportBuilder b;
    b.samples(0, vh::minutes(10), vh::seconds(30));
    b.set("suspended", 1).set("suspend.forced", c.forced).set("CriticalShutdown", c.critical);
    // The change comes one nanosecond after the last awake sample, so no two samples share a time.
    b.set("OverTemperature", c.over_temp).samples(vh::minutes(10) + 1, vh::minutes(20), vh::minutes(1));
    b.set("suspended", 0).set("suspend.forced", 0).samples(vh::minutes(20) + 1, vh::minutes(30), vh::seconds(30));
    Drawn d(b.report());
    const std::string colour = d.key_colour(c.key);
    auto spans = d.spans("system");
    ASSERT_EQ(spans.size(), 1u) << c.name;
    EXPECT_EQ(spans[0].fill, colour) << c.name;
    EXPECT_EQ(spans[0].from, vh::minutes(10) + 1) << c.name;
    // The last sample asleep is at 19 minutes + 1 ns, but the span runs on to the first sample
    // awake: a state holds until a sample shows another.
    EXPECT_EQ(spans[0].to, vh::minutes(20) + 1) << c.name;
    colours.insert(colour);
  }
  // The set drops duplicates, so two kinds sharing a colour would make it smaller than the table.
  EXPECT_EQ(colours.size(), std::size(kSleeps));
}

TEST(ChartBandTest, TheCardBandShowsTheCardAndItsBlockDriver) {
  ReportBuilder b;
  b.samples(0, vh::minutes(5) - 1, vh::minutes(1));
  b.set("sd.card", 1).samples(vh::minutes(5), vh::minutes(6) - 1, vh::seconds(10));
  b.set("sd.loaded", 1).samples(vh::minutes(6), vh::minutes(20) - 1, vh::minutes(1));
  b.set("sd.card", 0).set("sd.loaded", 0).samples(vh::minutes(20), vh::minutes(30), vh::minutes(1));
  Drawn d(b.report());
  auto spans = d.spans("SD card");
  // From minute 6 to 20 both sd.card and sd.loaded are 1, yet the band has two spans and not an
  // overlapping third: once the driver is loaded, its colour takes the place of the card's.
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].fill, d.key_colour("card inserted"));
  EXPECT_EQ(spans[0].from, vh::minutes(5));
  EXPECT_EQ(spans[1].fill, d.key_colour("card's block driver loaded"));
  EXPECT_EQ(spans[1].from, vh::minutes(6));
  EXPECT_EQ(spans[1].to, vh::minutes(20));
}

TEST(ChartBandTest, TheChargerBandIsTheRequestAndTheCellBandWhenItCharges) {
  ReportBuilder b;
  // Enabled, but the charger is done: nothing flows into the cell for an hour.
  b.set("AcOnline", 1).set("ChargerEnabled", 1).set("cell.ma", 0).samples(0, vh::hours(1) - 1, vh::minutes(1));
  // A positive cell.ma is current flowing into the cell, so the true band begins here, an hour
  // after the request.
  b.set("cell.ma", 500).samples(vh::hours(1), vh::hours(2), vh::minutes(1));
  Drawn d(b.report());
  auto requested = d.spans("charger enabled (requested)");
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(requested[0].from, 0);
  auto charging = d.spans("cell charging (true)");
  ASSERT_EQ(charging.size(), 1u);
  EXPECT_EQ(charging[0].from, vh::hours(1));
}

TEST(ChartBandTest, TheAdapterIsTheWorldsAndAcOnlineWhatTheDriverLastSaw) {
  ReportBuilder b;
  // `ac` has no starting value in the builder, so it is set to 0 before the first sample.
  b.set("ac", 0).samples(0, vh::minutes(10), vh::minutes(1));
  // Plugged in asleep: the page learns of it at the wake.
  b.set("suspended", 1).samples(vh::minutes(11), vh::minutes(19), vh::minutes(1));
  b.set("ac", 1).samples(vh::minutes(20), vh::minutes(29), vh::minutes(1));
  // AcOnline turns 1 only now, ten minutes after `ac`, and the two bands must start that far
  // apart.
  b.set("suspended", 0).set("AcOnline", 1).samples(vh::minutes(30), vh::minutes(40), vh::minutes(1));
  Drawn d(b.report());
  auto plugged = d.spans("adapter plugged in");
  ASSERT_EQ(plugged.size(), 1u);
  EXPECT_EQ(plugged[0].from, vh::minutes(20));
  auto seen = d.spans("AcOnline (driver)");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].from, vh::minutes(30));
}

// --- Temperature ---

TEST(ChartTemperatureTest, ANightInTheColdIsDrawnFromTheCellNotFromThePage) {
  ReportBuilder b;
  b.set("BatteryTemperature", 200).set("cell.temp", 20).samples(0, vh::hours(1), vh::minutes(1));
  // Asleep, the page keeps the 20 degC of its last pass; the first sample
  // asleep is the moment the system went to sleep.
  b.set("suspended", 1).set("cell.ma", -5);
  for (Nanos t = vh::hours(1) + vh::minutes(1); t < vh::hours(9); t += vh::minutes(1)) {
    // The cell cools by 30 degrees in two hours and then stays at -10: it is at 20 at 1h, 5 at 2h
    // and -10 from 3h on.
    b.set("cell.temp", std::max(-10.0, 20 - 30 * static_cast<double>(t - vh::hours(1)) / vh::hours(2))).sample(t);
  }
  b.set("suspended", 0).set("BatteryTemperature", -100).samples(vh::hours(9), vh::hours(10), vh::minutes(1));
  Drawn d(b.report());
  auto cell = d.lines(3, "cell, true");
  ASSERT_FALSE(cell.empty());
  // SVG's y grows downwards, so the coldest point is the one with the largest y.
  double lowest = 0;
  for (auto [px, py] : cell[0]->points()) lowest = std::max(lowest, py);
  EXPECT_NEAR(lowest, d.y_of(3, -10), 0.2);
  for (const auto* l : d.lines(3, "driver (BatteryTemperature)")) {
    for (auto [px, py] : l->points()) {
      // The points at the first sample asleep and at the wake are allowed; a page reading strictly
      // between them would be the stale 20 degrees.
      EXPECT_FALSE(px > d.x(vh::hours(1) + vh::minutes(1)) + 0.5 && px < d.x(vh::hours(9)) - 0.5)
          << "the page drawn while asleep";
    }
  }
}

TEST(ChartTemperatureTest, ConverterNoiseIsNotMagnifiedAndNoTickLabelRepeats) {
  ReportBuilder b;
  // The reading cycles through 249, 250 and 251, that is 24.9 to 25.1 degrees.
  for (int k = 0; k < 200; ++k) b.set("BatteryTemperature", 249 + k % 3).sample(vh::seconds(5) * k);
  Drawn d(b.report());
  auto ticks = d.ticks(3);
  ASSERT_GE(ticks.size(), 2u);
  std::set<std::string> distinct(ticks.begin(), ticks.end());
  EXPECT_EQ(distinct.size(), ticks.size());
  // The ticks are listed from the top of the axis down, so the first minus the last is positive.
  // It has to be at least 4 degrees although the data span only 0.2.
  double span = std::stod(ticks.front()) - std::stod(ticks.back());
  EXPECT_GE(span, 4);
}

TEST(ChartTemperatureTest, TheChargingWindowsLimitsAreDrawnWhereTheScaleReaches) {
  ReportBuilder hot;
  for (int k = 0; k <= 60; ++k) {
    // Cell and page climb together from 40 to 70 degrees, the page in tenths, so the scale takes
    // in the limits at 45 and 60 but not the one at 0.
    hot.set("cell.temp", 40 + k * 0.5).set("BatteryTemperature", 400 + k * 5).sample(vh::minutes(1) * k);
  }
  Drawn d(hot.report());
  std::set<std::string> drawn;
  for (const auto* l : d.all("line", "limit")) drawn.insert(l->get("data-value"));
  EXPECT_EQ(drawn, (std::set<std::string>{"45", "60"}));

  ReportBuilder mild;
  mild.samples(0, vh::hours(1), vh::minutes(1));
  Drawn m(mild.report());
  EXPECT_TRUE(m.all("line", "limit").empty());
  // At a steady 25 degrees the scale reaches none of the limits, and the chart has to name them in
  // words instead of stretching the axis.
  EXPECT_NE(m.text().find("beyond this scale: charging stops below 0"), std::string::npos);
}

// --- Failed checks ---

RunReport with_failures() {
  ReportBuilder b;
  b.samples(0, vh::hours(1), vh::minutes(1));
  RunReport r = b.report();
  ExpectationResult f;
  f.file = "scenarios/t.scn";
  f.line = 12;
  f.text = "BatteryPercent >= 90";
  f.at = vh::seconds(10);
  f.seen = "85";
  r.results.push_back(f);
  // The same object is changed and pushed again, so the file name carries over from the first
  // failure; only this one has a repetition set by the test.
  f.line = 14, f.text = "led1 == on", f.at = vh::minutes(30), f.seen = "fast", f.repetition = 3;
  r.results.push_back(f);
  // A check that held is in the results as well and must not get a line or a mark, hence the
  // counts of 2 in the test below.
  ExpectationResult held;
  held.held = true;
  r.results.push_back(held);
  // Nothing is run here, so the totals are filled in by hand to agree with the three results.
  r.failed = 2, r.held = 1;
  return r;
}

TEST(ChartFailureTest, EachFailedCheckIsWrittenOnTheChart) {
  Drawn d(with_failures());
  std::vector<std::string> lines;
  for (const auto* t : d.all("text", "fail-text")) lines.push_back(unescape(t->text));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "1  scenarios/t.scn:12: expected BatteryPercent >= 90 at 10s, got 85");
  EXPECT_EQ(lines[1], "2  scenarios/t.scn:14 (repetition 3): expected led1 == on at 30m, got fast");
  EXPECT_EQ(d.all("g", "failed").size(), 2u);
}

// A scenario's name may hold any bytes, a check's text markup characters:
// the SVG stays well-formed UTF-8 XML.
bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence: 0xC3 gives 2 and 0xE2 gives 3, while a stray
    // continuation byte or 0xFF gives 0 and is refused.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Also refuses a sequence cut off by the end of the string, and the lead bytes 0xC0 and 0xC1,
    // which could only encode ASCII in two bytes.
    if (len == 0 || i + len > s.size() || (len > 1 && c < 0xC2)) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

TEST(ChartFailureTest, AnyBytesInNamesAndTextsLeaveTheSvgWellFormed) {
  RunReport r = with_failures();
  // 0xFF cannot occur in UTF-8, 0xC3 lacks its continuation byte, and 0x01 is a character XML 1.0
  // does not allow even when escaped.
  r.results[0].file = std::string("bad\xff\xc3name\x01<&>'.scn");
  r.results[0].text = "BatteryPercent < 90 & soc > 1";
  r.results[1].file = std::string(200, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9";  // cut inside the list's width
  std::ostringstream out;
  // The title holds the first two bytes of a three-byte character, followed by a space where the
  // third should be.
  write_chart(out, "title \xe2\x82 <", r);
  const std::string svg = out.str();
  EXPECT_TRUE(valid_utf8(svg));
  EXPECT_EQ(svg.find('\x01'), std::string::npos);
  EXPECT_NE(svg.find("BatteryPercent &lt; 90 &amp; soc &gt; 1"), std::string::npos);
  for (const auto& el : svg_elements(svg)) {
    // A raw '<' inside an attribute value would make the XML malformed.
    for (const auto& [name, value] : el.attr) EXPECT_EQ(value.find('<'), std::string::npos) << name;
  }
}

TEST(ChartFailureTest, MarksStayInsideThePanelsAndRowsAndCrossNoTitle) {
  Drawn d(brownout_run(false));
  RunReport r = with_failures();
  Drawn f(r);
  for (const Drawn* chart : {&d, &f}) {
    std::vector<std::pair<double, double>> titles;  // each title's text, top to baseline
    // The text's height is not in the SVG, so it is taken as 13 units above the baseline to 3
    // below it.
    for (const auto* t : chart->all("text", "title")) titles.push_back({t->num("y") - 13, t->num("y") + 3});
    ASSERT_FALSE(titles.empty());
    for (const auto* m : chart->all("line", "mark")) {
      for (auto [top, bottom] : titles) {
        // Two vertical ranges overlap when each begins before the other ends; merely touching is
        // allowed.
        EXPECT_FALSE(m->num("y1") < bottom && m->num("y2") > top) << "a mark runs through a title";
      }
    }
  }
}

TEST(ChartLegendTest, EachSwatchIsDrawnLikeItsLine) {
  Drawn d(brownout_run(false));
  size_t compared = 0;
  for (size_t k = 0; k < d.plots.size(); ++k) {
    // Swatches are matched to their panel by height, the legend being 11 units above the top of
    // the plot.
    double legend_y = d.plots[k].num("y") - 11;
    for (const auto* s : d.all("line", "swatch")) {
      if (std::fabs(s->num("y1") - legend_y) > 0.01 || s->get("data-label").empty()) continue;
      auto lines = d.lines(static_cast<int>(k), s->get("data-label"));
      ASSERT_FALSE(lines.empty()) << s->get("data-label");
      for (const char* a : {"stroke", "stroke-width", "stroke-dasharray"}) {
        EXPECT_EQ(s->get(a), lines[0]->get(a)) << s->get("data-label") << " " << a;
      }
      ++compared;
    }
  }
  // Keeps the test from passing without comparing anything: if the legend moved, the loop would
  // skip each swatch and check nothing.
  EXPECT_GE(compared, 2 * d.plots.size() - 1);
}

// --- A month and more: the days' ranges ---

// Thirty days; each day the charge is 80 % for twelve hours, then 40 %, and
// the system sleeps six hours of the second half.
RunReport month_of_square_days() {
  ReportBuilder b;
  for (int day = 0; day < 30; ++day) {
    Nanos d0 = vh::hours(24) * day;
    b.set("BatteryCycleCount", 100 + day).set("cell.cycles", 100.5 + day);
    b.set("BatteryPercent", 80).samples(d0, d0 + vh::hours(12) - 1, vh::minutes(10));
    b.set("BatteryPercent", 40).samples(d0 + vh::hours(12), d0 + vh::hours(15) - 1, vh::minutes(10));
    // Asleep, samples come every minute instead of every ten, so a day has 72 samples at 80 % but
    // 396 at 40 %.
    b.set("suspended", 1).samples(d0 + vh::hours(15), d0 + vh::hours(21) - 1, vh::minutes(1));
    b.set("suspended", 0).samples(d0 + vh::hours(21), d0 + vh::hours(24) - 1, vh::minutes(10));
  }
  b.sample(vh::hours(24) * 30);
  RunReport r = b.report();
  r.device_time = vh::hours(24) * 30;
  return r;
}

TEST(ChartLongRunTest, ADayIsItsRangeAndItsMean) {
  Drawn d(month_of_square_days());
  auto charge = d.lines(0, "driver (BatteryPercent)");
  ASSERT_EQ(charge.size(), 1u);
  EXPECT_TRUE(charge[0]->has_class("daily-mean"));
  auto means = charge[0]->points();
  ASSERT_EQ(means.size(), 30u);
  // The mean is weighted by time: twelve hours at 80 and twelve at 40 give 60. Averaging the
  // samples would give about 46, and leaving out the hours asleep about 67.
  for (auto [px, py] : means) EXPECT_NEAR(py, d.y_of(0, 60), 0.15);
  size_t ranges = 0;
  for (const auto& el : d.e) {
    if (el.tag != "polygon") continue;
    // Starts from an inverted range, so that the first point sets both ends. The top of the band
    // is the smaller y and belongs to the higher charge.
    double top = 1e9, bottom = -1e9;
    for (auto [px, py] : el.points()) top = std::min(top, py), bottom = std::max(bottom, py);
    if (std::fabs(top - d.y_of(0, 80)) < 0.15 && std::fabs(bottom - d.y_of(0, 40)) < 0.15) ++ranges;
  }
  EXPECT_GE(ranges, 1u);
}

// The bounded series keeps a few samples of each of its hours-wide
// intervals; the days are taken from every sample as it was made.
TEST(ChartLongRunTest, TheDaysAreTakenFromEverySampleNotFromTheKeptOnes) {
  RunReport full = month_of_square_days();
  ChartDays days(full.columns);
  SampleSeries series(32, chart_extreme_columns(full.columns));
  for (const auto& s : full.samples) {
    // Both collectors see the full run, but only the series thins it out; the chart later gets the
    // thinned samples together with these days.
    days.add(s);
    series.add(s);
  }
  RunReport reduced = full;
  reduced.samples = series.samples();
  // Makes sure the reduction really happened. The full run has 14041 samples, so fewer than 1404
  // may be left, or the checks below would prove nothing about the days.
  ASSERT_LT(reduced.samples.size(), full.samples.size() / 10);
  Drawn d(reduced, &days);
  auto charge = d.lines(0, "driver (BatteryPercent)");
  ASSERT_EQ(charge.size(), 1u);
  for (auto [px, py] : charge[0]->points()) EXPECT_NEAR(py, d.y_of(0, 60), 0.15);
  size_t days_seen = 0;
  for (const auto* r : d.all("rect", "daily")) {
    if (r->get("data-band") != "system") continue;
    // Six hours asleep out of 24 are 25 %.
    EXPECT_EQ(r->get("data-share"), "25") << "day " << r->get("data-day");
    ++days_seen;
  }
  EXPECT_EQ(days_seen, 30u);
}

TEST(ChartLongRunTest, TheCycleAxisStartsAtZeroAndTimeTicksFallOnWholeDays) {
  Drawn d(month_of_square_days());
  auto cycles = d.ticks(4);
  ASSERT_FALSE(cycles.empty());
  // The last tick is the bottom of the axis. The counts run from 100 to 129, so an axis fitted to
  // the data alone would not start at 0.
  EXPECT_EQ(cycles.back(), "0");
  size_t day_ticks = 0;
  for (const auto* t : d.all("text", "tick")) {
    // The time axis centres its labels; ticks anchored otherwise are skipped.
    if (t->get("text-anchor") != "middle") continue;
    // Accepts the origin "0s" or digits followed by a single closing 'd', so a label that mixes
    // days and hours fails.
    EXPECT_TRUE(t->text == "0s" || (t->text.back() == 'd' && t->text.find_first_not_of("0123456789") == t->text.size() - 1))
        << t->text;
    ++day_ticks;
  }
  EXPECT_GE(day_ticks, 3u);
}

}  // namespace
}  // namespace battsim
