// `--vcd`: a logic analyser on the run's handheld, its capture written to a
// Value Change Dump file.
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/logic_analyser.h"
#include "sim/runner.h"
#include "sim/vcd_writer.h"

namespace battsim {

class VcdCapture {
 public:
  VcdCapture(std::string path, vh::Nanos from, std::optional<vh::Nanos> length)
      : path_(std::move(path)), from_(from), length_(length) {}

  // Opens the file; false with the reason when it cannot be written.
  bool open(std::string& error);
  // Has the run clip the analyser on at switch-on and finish the dump at the end.
  void attach(RunOptions& run);
  // Whether every byte reached the file.
  bool written() const { return file_.good(); }

 private:
  std::string path_;
  vh::Nanos from_;
  std::optional<vh::Nanos> length_;
  std::ofstream file_;
  std::unique_ptr<VcdWriter> writer_;
  std::unique_ptr<vh::LogicAnalyser> analyser_;
};

}  // namespace battsim
