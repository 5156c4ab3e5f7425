// battmgr._native: the virtual handheld with the battery driver in it, and
// battsim's runner and sweep, for the Python package around it.
#include "platform/kernel/kernel.h"
#include "python/native.h"

namespace battmgr_py {

void require_no_live_handheld(const char* what) {
  if (vh::Kernel::active_or_null() == nullptr) return;
  throw HandheldInUse(std::string(what) +
                      ": a Handheld is live in this process, and a process holds one handheld at a time (the "
                      "driver keeps one global record); close it first (h.close(), or a with block), or use "
                      "battmgr.sweep, which runs each point in a worker process");
}

}  // namespace battmgr_py

PYBIND11_MODULE(_native, m) {
  namespace py = pybind11;
  m.doc() = "The virtual handheld with the battery driver in it, and battsim's runner and sweep.";
  m.attr("__version__") = BATTMGR_VERSION;
  py::register_exception<battmgr_py::ScenarioError>(m, "ScenarioError", PyExc_ValueError);
  py::register_exception<battmgr_py::HandheldInUse>(m, "HandheldInUse", PyExc_RuntimeError);
  battmgr_py::bind_run(m);
  battmgr_py::bind_handheld(m);
  battmgr_py::bind_sweep(m);
}
