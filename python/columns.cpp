#include <pybind11/numpy.h>

#include "python/native.h"
#include "sim/world.h"

namespace battmgr_py {

std::vector<battsim::Observable> columns_arg(const std::optional<std::vector<std::string>>& names) {
  if (!names) return battsim::trace_columns();
  std::vector<battsim::Observable> out;
  for (const auto& name : *names) {
    auto o = battsim::find_observable(name);
    if (!o) throw ScenarioError("unknown observable '" + name + "' in columns (battmgr.fields() lists them)");
    if (auto m = battsim::World::missing(*o)) throw ScenarioError("columns: not available in this build: " + *m);
    bool dup = false;
    for (const auto& c : out) dup = dup || c.name == o->name;
    if (!dup) out.push_back(*o);
  }
  return out;
}

py::dict sample_arrays(const std::vector<battsim::Observable>& columns, const std::vector<battsim::Sample>& samples) {
  const auto n = static_cast<py::ssize_t>(samples.size());
  py::array_t<double> t(n);
  auto tv = t.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < n; ++i) tv(i) = vh::to_seconds(samples[static_cast<size_t>(i)].t);
  py::dict out;
  out["t"] = t;
  for (size_t c = 0; c < columns.size(); ++c) {
    py::array_t<double> a(n);
    auto av = a.mutable_unchecked<1>();
    for (py::ssize_t i = 0; i < n; ++i) av(i) = samples[static_cast<size_t>(i)].values[c];
    out[py::str(columns[c].name)] = a;
  }
  return out;
}

}  // namespace battmgr_py
