// The SVG chart of a run: the driver's and the cell's percentage, voltage,
// current and temperature over time on labelled axes, with the adapter, the
// charger, the system's state, the card and the charge LED as bands,
// brown-outs, boots and failed expectations marked at their moment (and the
// failures listed), for runs of three days or more the cycle count and the
// full capacity, and for weeks each day's range and mean.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "sim/chart_days.h"
#include "sim/runner.h"

namespace battsim {

// The columns the chart draws from; it finds them in the report by name, so
// a run samples these along with the trace's.
std::vector<Observable> chart_columns();
// Of `columns`, those whose spikes the chart must keep (see RunOptions).
std::vector<int> chart_extreme_columns(const std::vector<Observable>& columns);
// About this many intervals keep a month's chart as sharp as its 876 pixels.
constexpr size_t kChartIntervals = 2048;
// From this length of run on the chart shows the cycle count and the full capacity.
constexpr vh::Nanos kLongRun = vh::hours(72);

// `days`, when given, has seen every sample of the run; without it the days
// are taken from the report's samples.
void write_chart(std::ostream& out, const std::string& title, const RunReport& report,
                 const ChartDays* days = nullptr);

}  // namespace battsim
