#include "platform/hw/battery/supply.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vh {

void Supply::set_limit_ma(double ma) {
  if (!std::isfinite(ma) || ma < 0.0) throw std::invalid_argument("a supply's current limit is a number of mA, 0 or more");
  limit_ma_ = ma;
}

Supply::Share Supply::share(double load_ma, double charger_wants_ma) const {
  double load = std::max(load_ma, 0.0);
  double system = std::min(load, limit_ma_);
  double charger = std::clamp(limit_ma_ - system, 0.0, std::max(charger_wants_ma, 0.0));
  return {system, charger, load - system};
}

}  // namespace vh
