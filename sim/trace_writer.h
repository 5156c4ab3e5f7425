// The CSV trace: a header, then one row per sample; `t` in device seconds
// since the load. The same run gives the same bytes.
#pragma once

#include <ostream>

#include "sim/runner.h"

namespace battsim {

void write_trace(std::ostream& out, const RunReport& report);

}  // namespace battsim
