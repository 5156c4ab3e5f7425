// The CSV trace: a header, then one row per sample; `t` in device seconds
// since the load. The same run gives the same bytes.
#pragma once

#include <ostream>
#include <vector>

#include "sim/runner.h"

namespace battsim {

// Writes rows as the run makes them, so that a trace of a year costs no
// more memory than a trace of an hour.
class TraceWriter {
 public:
  // `shown` are indices into `columns` (the samples' columns), in the order
  // the trace shows them; empty: all of them.
  TraceWriter(std::ostream& out, std::vector<Observable> columns, std::vector<int> shown = {});
  void row(const Sample& s);

 private:
  std::ostream& out_;
  std::vector<Observable> columns_;
  std::vector<int> shown_;
  std::string line_;
};

void write_trace(std::ostream& out, const RunReport& report);

}  // namespace battsim
