// battmgr.sweep's native half: a plan's points run in worker processes, as
// `battsim sweep` runs them, the rows as CSV text.
#include <pybind11/stl.h>

#include <sstream>

#include "python/native.h"
#include "sim/sweep/sweep.h"
#include "sim/sweep/worker_pool.h"

namespace battmgr_py {

namespace {

py::tuple sweep(const std::string& plan_path, std::optional<unsigned> jobs) {
  // A worker is a fork of this process: it would inherit the live handheld.
  require_no_live_handheld("battmgr.sweep");
  std::vector<std::string> errors;
  auto s = battsim::sweep::load_sweep(plan_path, battsim::sweep::Shard{}, &errors);
  if (!s) {
    std::string text;
    for (const auto& e : errors) text += (text.empty() ? "" : "\n") + e;
    throw ScenarioError(text.empty() ? "the plan cannot run" : text);
  }
  if (jobs && *jobs == 0) throw py::value_error("jobs must be at least 1");
  unsigned n = jobs ? *jobs : battsim::sweep::available_cores();
  std::ostringstream csv;
  battsim::sweep::SweepSummary summary;
  {
    py::gil_scoped_release unlocked;
    summary = battsim::sweep::run_sweep(*s, n, csv);
  }
  return py::make_tuple(csv.str(), summary.points, summary.failed);
}

}  // namespace

void bind_sweep(py::module_& m) {
  m.def("sweep", &sweep, py::arg("plan_path"), py::arg("jobs") = py::none(),
        "Runs every point of a sweep plan in worker processes; (CSV text, points, failed points).");
}

}  // namespace battmgr_py
