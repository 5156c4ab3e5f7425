// The native half of the Python module battmgr: what each file binds, and the
// few things they share.
#pragma once

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

#include "platform/kernel/clock.h"

namespace battmgr_py {

namespace py = pybind11;

// A scenario (or a statement, or a plan) that cannot run: raised as
// battmgr.ScenarioError, a ValueError, with every error as battsim writes it.
struct ScenarioError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};
// A second handheld in a process that has one: raised as
// battmgr.HandheldInUse, a RuntimeError.
struct HandheldInUse : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Raises HandheldInUse when a handheld is live in this process: the driver
// keeps its state in one global record, as on the handheld, and the virtual
// handheld binds it to the one kernel and bus of the process.
void require_no_live_handheld(const char* what);

// A duration from Python: a text as battsim reads it ("10m", "1h30m", "90")
// or a number of seconds; `what` names it in the error.
vh::Nanos duration_arg(const py::handle& value, const char* what);

void bind_run(py::module_& m);
void bind_handheld(py::module_& m);
void bind_sweep(py::module_& m);

}  // namespace battmgr_py

#include <algorithm>
#include <optional>
#include <vector>

#include "sim/runner.h"

namespace battmgr_py {

// The sampled columns by their observables' names (battsim --fields);
// nullopt: the trace's default ones. Raises ScenarioError for a name that is
// unknown or that this build cannot observe.
std::vector<battsim::Observable> columns_arg(const std::optional<std::vector<std::string>>& names);

// Samples kept row by row: per row the device time in seconds, then a value
// per column, in blocks of a fixed size. A block is small enough to come
// from the heap and go back to it, so that a day of rows costs neither a
// growing buffer's copies nor the fresh pages of a large allocation at
// every run.
class Rows {
 public:
  void clear() { blocks_.clear(); }
  void add(const battsim::Sample& s) {
    const size_t width = s.values.size() + 1;
    if (blocks_.empty() || blocks_.back().size() + width > blocks_.back().capacity()) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::max(kBlockValues, width));
    }
    auto& b = blocks_.back();
    b.push_back(vh::to_seconds(s.t));
    b.insert(b.end(), s.values.begin(), s.values.end());
  }
  const std::vector<std::vector<double>>& blocks() const { return blocks_; }

 private:
  static constexpr size_t kBlockValues = 8192;  // 64 KiB
  std::vector<std::vector<double>> blocks_;
};

// The rows as a dict of NumPy arrays: `t` in device seconds, then a float
// array per column (NaN where this build cannot observe it).
py::dict row_arrays(const std::vector<battsim::Observable>& columns, const Rows& rows);

}  // namespace battmgr_py
