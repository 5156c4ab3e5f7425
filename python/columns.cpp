/*
 * Resolves requested column names to observables and turns stored sample blocks into one NumPy
 * array per column, with slot 0 of each row holding the time.
 */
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
    // Compares resolved names, so a repeated column keeps its first place only.
    bool dup = false;
    for (const auto& c : out) dup = dup || c.name == o->name;
    if (!dup) out.push_back(*o);
  }
  return out;
}

py::dict row_arrays(const std::vector<battsim::Observable>& columns, const Rows& rows) {
  const size_t width = columns.size() + 1;
  size_t n = 0;
  // Blocks hold whole rows, so the division is exact: 2 columns make a width of 3, and 8190 values
  // are 2730 rows.
  for (const auto& b : rows.blocks()) n += b.size() / width;
  py::dict out;
  for (size_t c = 0; c < width; ++c) {
    py::array_t<double> a(static_cast<py::ssize_t>(n));
    double* to = a.mutable_data();
    for (const auto& b : rows.blocks()) {
      for (size_t i = c; i < b.size(); i += width) *to++ = b[i];
    }
    out[py::str(c == 0 ? std::string("t") : columns[c - 1].name)] = a;
  }
  return out;
}

}  // namespace battmgr_py
