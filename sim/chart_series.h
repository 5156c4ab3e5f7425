// What the chart draws: its panels and their series (the page's values and
// the world's), the charging window's limits, the look of each state of the
// system, and the band rows; what a series or a band shows at a sample.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sim/chart_moments.h"

namespace battsim::chart {

// A coordinate or size as the SVG gets it: one decimal at most.
std::string svg_number(double v);

// The driver stops charging outside 0 to 60 degC and, once stopped, starts
// again only below 45 degC.
struct Limit {
  double value;
  const char* label;
};
inline constexpr Limit kChargingWindow[] = {
    {0, "charging stops below 0 \u00b0C"}, {45, "charging resumes below 45 \u00b0C"}, {60, "charging stops above 60 \u00b0C"}};

// A line's look; a legend's swatch is drawn with the same.
struct Stroke {
  std::string color;
  std::string dash;  // empty: solid
  double width = 1.8;
  // As SVG attributes: stroke, stroke-width and stroke-dasharray.
  std::string attributes() const;
};

struct Series {
  std::string label;
  Stroke stroke;
  // The page's values hold from one pass to the next: drawn as steps. The
  // cell's true values change between samples: drawn as lines.
  bool steps;
  // The page is gone while the handheld has no power.
  bool from_page;
  std::function<double(const Sample&)> value;  // NaN = no value
  // Asleep, the page keeps what the last pass published: the value at the
  // moment the system went to sleep, and nothing known after it.
  bool stale_asleep = false;
  int day_index = -1;  // among the daily series (DayFigures::series)
};

struct Panel {
  std::string title;
  std::string unit;
  std::vector<Series> series;
  bool fixed_percent = false;
  double min_span = 0;
  double floor_at = std::numeric_limits<double>::quiet_NaN();
  const Limit* limits = nullptr;
  size_t limit_count = 0;
  // Slow quantities (the cycle count, the capacity) stay lines over a life.
  bool daily = true;
};

struct StateLook {
  SystemState state;
  const char* band;   // in the system band
  const char* shade;  // across the panels
  const char* text;
};
inline constexpr StateLook kStates[] = {
    {SystemState::Suspended, "#7f7f8a", "#e4e4e8", "suspended by the user"},
    {SystemState::ForcedCritical, "#8e44ad", "#eadcf1", "forced suspend: critical charge"},
    {SystemState::ForcedTemperature, "#2471a3", "#dbe8f3", "forced suspend: temperature"},
    {SystemState::Forced, "#5b2c6f", "#e3dbe8", "forced suspend: the driver's request"},
    {SystemState::NoPower, "#2b2b2b", "#c9c9cf", "no power (brown-out until the next boot)"},
};
// The look of a state; none for Awake.
const StateLook* look_of(SystemState s);

// A series' value at a sample: none where the page was gone, nor where it
// only kept what it had when the system went to sleep.
double series_value(const Series& s, const Sample& smp, bool unpowered, bool asleep, bool was_asleep);

// A band row: what colour (none: nullptr) the stretch from a sample to the
// next has, from the sample, whether the handheld had power then, and what the
// system was doing.
using BandColour = std::function<const char*(const Sample&, bool unpowered, SystemState)>;
struct Band {
  const char* label;
  BandColour colour;
};

// The panels, top to bottom; with `long_run`, the cycle count's and the
// capacity's after the others.
std::vector<Panel> panels_of(const ChartColumns& c, bool long_run);
// The band rows, top to bottom.
std::vector<Band> bands_of(const ChartColumns& c);
// The series drawn day by day over a long run, in the order of their panels.
std::vector<Series> daily_series(const ChartColumns& c);

}  // namespace battsim::chart
