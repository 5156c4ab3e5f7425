// The SVG chart of a run: the driver's and the cell's percentage, voltage,
// current and temperature over time on labelled axes, with external power,
// suspend and the charge LED as bands.
#pragma once

#include <ostream>
#include <string>

#include "sim/runner.h"

namespace battsim {

void write_chart(std::ostream& out, const std::string& title, const RunReport& report);

}  // namespace battsim
