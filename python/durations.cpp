/*
 * Converts a Python text or number of seconds to nanoseconds, refusing negative, non-finite and
 * oversized values before the conversion could overflow.
 */
#include <cmath>
#include <limits>

#include "python/native.h"
#include "sim/duration.h"

namespace battmgr_py {

vh::Nanos duration_arg(const py::handle& value, const char* what) {
  if (py::isinstance<py::str>(value)) {
    std::string text = value.cast<std::string>();
    auto d = battsim::parse_duration(text);
    if (!d || *d < 0) throw py::value_error(std::string("bad duration '") + text + "' for " + what +
                                            " (250ms, 90s, 15m, 2h, 1d, 1h30m, or a number of seconds)");
    return *d;
  }
  // Python's bool is a subclass of int, so True would otherwise pass as one second.
  if (py::isinstance<py::bool_>(value) || !(py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value))) {
    throw py::type_error(std::string(what) + " is a duration: a text such as '10m' or a number of seconds");
  }
  double s = value.cast<double>();
  // About 292 years of nanoseconds fit the clock.
  if (!std::isfinite(s) || s < 0 || s > 9.2e9) {
    throw py::value_error(std::string("bad duration ") + py::repr(value).cast<std::string>() + " for " + what +
                          " (seconds from 0 to 9.2e9)");
  }
  // Rounds to the nearest nanosecond instead of truncating: 0.25 becomes 250000000.
  return static_cast<vh::Nanos>(std::llround(s * 1e9));
}

}  // namespace battmgr_py
