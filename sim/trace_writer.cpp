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
  // Room for the time and every value, each with its comma or the newline.
  line_.resize((shown_.size() + 1) * (World::kShownMax + 1));
  char* p = World::write_decimal(line_.data(), vh::to_seconds(s.t));
  for (int c : shown_) {
    *p++ = ',';
    // A column this build cannot observe stays empty rather than lying.
    double v = s.values[static_cast<size_t>(c)];
    if (!std::isnan(v)) p = World::write_shown(p, columns_[static_cast<size_t>(c)], v);
  }
  *p++ = '\n';
  out_.write(line_.data(), p - line_.data());
}

void write_trace(std::ostream& out, const RunReport& report) {
  TraceWriter w(out, report.columns);
  for (const auto& s : report.samples) w.row(s);
}

}  // namespace battsim
