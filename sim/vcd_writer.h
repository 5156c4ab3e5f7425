// Writes a logic analyser's capture as an IEEE 1364 Value Change Dump, the
// format GTKWave, PulseView and sigrok read: one scope, one 1-bit wire per
// signal, time in units of kTickNanos of device time since switch-on.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/logic_analyser.h"

namespace battsim {

class VcdWriter : public vh::EdgeSink {
 public:
  static constexpr vh::Nanos kTickNanos = 100;

  // Writes the changes in [from, from + length) (to the end without a length).
  VcdWriter(std::ostream& out, vh::Nanos from = 0, std::optional<vh::Nanos> length = std::nullopt);

  void declare(int id, const std::string& name, bool initial) override;
  void edge(vh::Nanos t, int id, bool level) override;
  void finish(vh::Nanos end) override;

 private:
  void start();
  void stamp(vh::Nanos t);
  static std::string code(int id);

  std::ostream& out_;
  vh::Nanos from_;
  std::optional<vh::Nanos> to_;
  std::vector<std::string> names_;
  std::vector<bool> level_;
  bool started_ = false;
  long long last_tick_ = -1;
};

}  // namespace battsim
