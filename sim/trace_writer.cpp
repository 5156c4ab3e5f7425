#include "sim/trace_writer.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "sim/world.h"

namespace battsim {

TraceWriter::TraceWriter(std::ostream& out, std::vector<Observable> columns, std::vector<int> shown)
    : out_(out), columns_(std::move(columns)), shown_(std::move(shown)) {
  if (shown_.empty()) {
    for (size_t i = 0; i < columns_.size(); ++i) shown_.push_back(static_cast<int>(i));
  }
  std::string text = "t";
  for (int c : shown_) text += "," + columns_[static_cast<size_t>(c)].name;
  text += "\n";
  out_ << text;
}

void TraceWriter::row(const Sample& s) {
  line_.clear();
  World::append_decimal(line_, vh::to_seconds(s.t));
  for (int c : shown_) {
    line_ += ',';
    // A column this build cannot observe stays empty rather than lying.
    double v = s.values[static_cast<size_t>(c)];
    if (!std::isnan(v)) World::append_shown(line_, columns_[static_cast<size_t>(c)], v);
  }
  line_ += '\n';
  out_ << line_;
}

void write_trace(std::ostream& out, const RunReport& report) {
  TraceWriter w(out, report.columns);
  for (const auto& s : report.samples) w.row(s);
}

}  // namespace battsim
