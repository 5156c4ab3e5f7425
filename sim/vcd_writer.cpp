#include "sim/vcd_writer.h"

#include <algorithm>

namespace battsim {

VcdWriter::VcdWriter(std::ostream& out, vh::Nanos from, std::optional<vh::Nanos> length)
    : out_(out), from_(std::max<vh::Nanos>(from, 0)) {
  if (length) to_ = from_ + *length;
}

// Identifier codes are printable characters from '!' on, two where one runs out.
std::string VcdWriter::code(int id) {
  constexpr int kFirst = 33, kCount = 94;
  std::string c(1, static_cast<char>(kFirst + id % kCount));
  if (id >= kCount) c += static_cast<char>(kFirst + id / kCount);
  return c;
}

void VcdWriter::declare(int id, const std::string& name, bool initial) {
  if (static_cast<size_t>(id) >= names_.size()) {
    names_.resize(static_cast<size_t>(id) + 1);
    level_.resize(static_cast<size_t>(id) + 1);
  }
  names_[static_cast<size_t>(id)] = name;
  level_[static_cast<size_t>(id)] = initial;
}

void VcdWriter::start() {
  started_ = true;
  out_ << "$comment battsim: the virtual handheld's lines $end\n"
       << "$timescale " << kTickNanos << " ns $end\n"
       << "$scope module handheld $end\n";
  for (size_t i = 0; i < names_.size(); ++i) {
    out_ << "$var wire 1 " << code(static_cast<int>(i)) << ' ' << names_[i] << " $end\n";
  }
  out_ << "$upscope $end\n$enddefinitions $end\n";
  stamp(from_);
  out_ << "$dumpvars\n";
  for (size_t i = 0; i < names_.size(); ++i) out_ << (level_[i] ? '1' : '0') << code(static_cast<int>(i)) << '\n';
  out_ << "$end\n";
}

void VcdWriter::stamp(vh::Nanos t) {
  long long tick = static_cast<long long>(t / kTickNanos);
  if (tick == last_tick_) return;
  last_tick_ = tick;
  out_ << '#' << tick << '\n';
}

void VcdWriter::edge(vh::Nanos t, int id, bool level) {
  if (to_ && t >= *to_) return;
  if (static_cast<size_t>(id) >= level_.size()) return;
  if (t < from_) {
    level_[static_cast<size_t>(id)] = level;  // the state the window starts in
    return;
  }
  if (!started_) start();
  if (level_[static_cast<size_t>(id)] == level) return;
  level_[static_cast<size_t>(id)] = level;
  stamp(t);
  out_ << (level ? '1' : '0') << code(id) << '\n';
}

void VcdWriter::finish(vh::Nanos end) {
  vh::Nanos last = to_ ? std::min(end, *to_) : end;
  last = std::max(last, from_);
  if (!started_) start();
  stamp(last);
  out_.flush();
}

}  // namespace battsim
