#include "sim/trace_writer.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "sim/world.h"

namespace battsim {

void write_trace(std::ostream& out, const RunReport& report) {
  const auto& cols = trace_columns();
  std::string text = "t";
  for (const auto& c : cols) text += "," + c.name;
  text += "\n";
  char buf[32];
  for (const auto& s : report.samples) {
    std::snprintf(buf, sizeof buf, "%.3f", vh::to_seconds(s.t));
    text += buf;
    for (size_t i = 0; i < cols.size(); ++i) {
      text += ',';
      // A column this build cannot observe stays empty rather than lying.
      if (!std::isnan(s.values[i])) text += World::show(cols[i], s.values[i]);
    }
    text += '\n';
  }
  out << text;
}

}  // namespace battsim
