/*
 * Describes the chart's content as data: panels of line series and rows of coloured bands, each
 * with a function that reads its value or colour off a sample. These functions hold column
 * indexes, so they fit only samples laid out like the columns that ChartColumns was made from.
 * series_value adds the gaps a series needs on top of its own function. DayAccumulator indexes its
 * figures by the order in which daily_series and bands_of return their entries, so whoever reads
 * those figures must use the same order.
 */
#include "sim/chart_series.h"

#include <cmath>

#include "sim/numbers.h"

namespace battsim::chart {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Index and scale are captured by value, so the function may outlive the caller's ChartColumns. An
// unsampled column stays NaN whatever the scale.
std::function<double(const Sample&)> column_value(int c, double scale = 1.0) {
  return [c, scale](const Sample& s) { return value_at(s, c) * scale; };
}

}  // namespace

std::string svg_number(double v) {
  char buf[31];
  std::string s(buf, write_fixed(buf, v, 1, sizeof buf));
  // 12.0 is written as "12", while 1.8 keeps its decimal.
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// An empty dash leaves the attribute out, which SVG draws as a solid line.
std::string Stroke::attributes() const {
  return "stroke='" + color + "' stroke-width='" + svg_number(width) + "'" +
         (dash.empty() ? std::string() : " stroke-dasharray='" + dash + "'");
}

// The result points into kStates. A state with no entry there gives nullptr, so callers must test
// it.
const StateLook* look_of(SystemState s) {
  for (const auto& l : kStates) {
    if (l.state == s) return &l;
  }
  return nullptr;
}

// NaN stands for a gap. A page value has no meaning without power, and a stale_asleep series stops
// only at the second sleeping sample in a row: awake, asleep, asleep gives value, value, NaN, so
// the reading taken on falling asleep is kept.
double series_value(const Series& s, const Sample& smp, bool unpowered, bool asleep, bool was_asleep) {
  if (s.from_page && unpowered) return kNaN;
  if (s.stale_asleep && asleep && was_asleep) return kNaN;
  return s.value(smp);
}

std::vector<Panel> panels_of(const ChartColumns& c, bool long_run) {
  // Shared by the panels so that the cell's true value has one dashed look throughout. Current and
  // temperature give the driver's line a colour of their own.
  const Stroke driver{"#1f5fbf", "", 1.8}, truth{"#e07b00", "6 3", 1.8};
  const int cur = c.cur, dis = c.dis, mv = c.mv, cell_ma = c.cell_ma;
  std::vector<Panel> panels;
  panels.push_back({"Battery charge", "percent",
                    {{"driver (BatteryPercent)", driver, true, true, column_value(c.pct)},
                     {"cell, true", truth, false, false, column_value(c.soc)}},
                    true});
  panels.push_back({"Voltage", "mV",
                    {{"driver (BatteryVoltage)", driver, true, true,
                      // 0 mV is the page before the first measurement, not a reading.
                      [mv](const Sample& s) { return value_at(s, mv) == 0 ? kNaN : value_at(s, mv); }},
                     {"cell terminal, true", truth, false, false, column_value(c.cell_mv)}}});
  Panel current{"Battery current", "mA, + charging, - discharging",
                {{"BatteryCurrent", {"#7a3fb0", "", 1.8}, true, true, [cur, dis](const Sample& s) {
                    // The flag supplies the direction: 500 with BatteryDischarging set is drawn as
                    // -500.
                    double v = value_at(s, cur);
                    return value_at(s, dis) != 0 ? -v : v;
                  }}}};
  // Set on the driver's series alone; the cell's own current goes on being drawn through a sleep.
  current.series[0].stale_asleep = true;
  // Without this column the panel has no second series at all, unlike charge and voltage, whose
  // cell series is then present but NaN.
  if (cell_ma >= 0) {
    current.series.push_back({"cell, true", truth, false, false, column_value(cell_ma)});
  }
  // The panel is copied here, so changes to it must come before this line.
  panels.push_back(current);
  // The column counts tenths of a degree: 253 becomes 25.3.
  Panel temperature{"Battery temperature", "\u00b0C",
                    {{"driver (BatteryTemperature)", {"#c0392b", "", 1.8}, true, true, column_value(c.temp, 0.1)}}};
  temperature.series[0].stale_asleep = true;
  if (c.cell_temp >= 0) temperature.series.push_back({"cell, true", truth, true, false, column_value(c.cell_temp)});
  // Converter noise of a unit or two is not magnified into a solid block.
  temperature.min_span = 4;
  temperature.limits = kChargingWindow;
  // Belongs with limits above; taken from the array, so it follows when entries are added.
  temperature.limit_count = std::size(kChargingWindow);
  panels.push_back(temperature);

  if (long_run) {
    // Over days the driver learns the battery: its count of full cycles and
    // the capacity it believes, beside the cell's own where the world has them.
    Panel cycles{"Charge cycles", "equivalent full cycles",
                 {{"driver (BatteryCycleCount)", driver, true, true, column_value(c.cycles)}}};
    if (c.cell_cycles >= 0) cycles.series.push_back({"cell, true", truth, false, false, column_value(c.cell_cycles)});
    cycles.floor_at = 0;
    // Keeps the panel out of daily_series, so DayAccumulator gathers no daily range or mean for
    // it.
    cycles.daily = false;
    panels.push_back(cycles);
    Panel full{"Full capacity", "mAh", {{"driver (BatteryFullCapacity)", driver, true, true, column_value(c.full)}}};
    if (c.cell_cap >= 0) full.series.push_back({"cell, true", truth, false, false, column_value(c.cell_cap)});
    full.daily = false;
    panels.push_back(full);
  }
  return panels;
}

// A row's function returns nullptr where nothing is to be drawn. Inserting or moving a row shifts
// the index of its figures in DayFigures::bands.
std::vector<Band> bands_of(const ChartColumns& c) {
  auto on = [](int col) {
    // NaN > 0 is false, so an unsampled column leaves its row empty. Without power the last value
    // no longer counts.
    return [col](const Sample& s, bool unpowered) { return !unpowered && value_at(s, col) > 0; };
  };
  auto ac = on(c.ac), chg = on(c.chg), card = on(c.card), sd = on(c.sd);
  // Copied out so that the lambdas can capture plain integers; they outlive this call, and a
  // reference to c might not.
  const int adapter = c.adapter, cell_ma = c.cell_ma, led = c.led;
  return {
      // The adapter as the world has it, and as the driver last saw it: the
      // page learns of a plug at the next pass, asleep only at the wake.
      {"adapter plugged in",
       [adapter](const Sample& s, bool, SystemState) { return value_at(s, adapter) > 0 ? "#3aa655" : nullptr; }},
      {"AcOnline (driver)", [ac](const Sample& s, bool off, SystemState) { return ac(s, off) ? "#9fc5e8" : nullptr; }},
      // What the driver asks of the charger, and what the cell does.
      {"charger enabled (requested)",
       [chg](const Sample& s, bool off, SystemState) { return chg(s, off) ? "#8fd19e" : nullptr; }},
      {"cell charging (true)",
       [cell_ma](const Sample& s, bool, SystemState) { return value_at(s, cell_ma) > 1.0 ? "#1e8449" : nullptr; }},
      {"system",
       [](const Sample&, bool, SystemState st) { return look_of(st) ? look_of(st)->band : nullptr; }},
      {"SD card",
       [card, sd](const Sample& s, bool off, SystemState) {
         // A loaded driver wins over a card that is merely present, so the lighter shade means
         // inserted but not loaded.
         return sd(s, off) ? "#117a65" : card(s, off) ? "#a3e4d7" : nullptr;
       }},
      // The charge LED: steady on in amber, blinking in a lighter shade.
      {"charge LED", [led](const Sample& s, bool off, SystemState) -> const char* {
         double v = value_at(s, led);
         // Has to come before the cast, because converting NaN to int is undefined.
         if (std::isnan(v) || off) return nullptr;
         switch (static_cast<LedState>(static_cast<int>(v))) {
           case LedState::On: return "#f0a000";
           case LedState::Fast: return "#f7c75a";
           case LedState::Slow:
           case LedState::Blink: return "#fbe3a6";
           default: return nullptr;
         }
       }},
  };
}

// Asks for the panels of a short run, so the cycle and capacity panels are not even built. The
// series are copied because the panels go away when the loop ends, and they keep panel order, then
// the order within each panel.
std::vector<Series> daily_series(const ChartColumns& c) {
  std::vector<Series> out;
  for (const auto& p : panels_of(c, false)) {
    if (!p.daily) continue;
    for (const auto& s : p.series) out.push_back(s);
  }
  return out;
}

}  // namespace battsim::chart
