/*
 * Models a cell whose charge is integrated lazily over virtual time: no timer runs, and advance
 * settles the span since last_ when a reader or setter needs it. Each setter calls advance before
 * changing its value, so that past time is counted under the old one. Listeners get the settled
 * spans with the current that really flowed, and the voltages are derived on demand.
 */
#include "platform/hw/li_ion_cell.h"

#include <algorithm>
#include <cmath>

namespace vh {

namespace {
// Open-circuit voltage over state of charge at about 20 degC, every 10 %.
constexpr double kOcvTableMv[11] = {3400, 3680, 3752, 3770, 3777, 3805,
                                    3864, 3917, 3983, 4066, 4185};
constexpr double kNanosPerHour = 3600.0 * kNanosPerSecond;
constexpr double kMinResistanceOhm = 0.12;
constexpr double kMaxResistanceOhm = 3.0;
}  // namespace

LiIonCell::LiIonCell(const Scheduler& sched) : sched_(sched), last_(sched.now()) {}

double LiIonCell::ocv_mv_at(double soc_percent) {
  double s = std::clamp(soc_percent, 0.0, 100.0) / 10.0;
  // Capping the index at 9 keeps i + 1 inside the table at 100 %, where f becomes 1. Example: 55 %
  // gives i = 5 and f = 0.5, so 3805 + 0.5 * 59 = 3834.5 mV.
  int i = std::min(static_cast<int>(s), 9);
  double f = s - i;
  return kOcvTableMv[i] + f * (kOcvTableMv[i + 1] - kOcvTableMv[i]);
}

double LiIonCell::flowing_ma(double charge_mah) const {
  if (current_ma_ < 0 && charge_mah <= 0.0) return 0.0;
  if (current_ma_ > 0 && charge_mah >= capacity_mah_) return 0.0;
  return current_ma_;
}

void LiIonCell::report(Nanos duration, double ma) const {
  if (duration <= 0) return;
  for (const auto& l : listeners_) l(duration, ma);
}

void LiIonCell::advance() const {
  Nanos now = sched_.now();
  Nanos span = now - last_;
  last_ = now;
  if (span <= 0) return;
  double ma = flowing_ma(charge_mah_);
  if (ma == 0.0) {
    report(span, 0.0);
    return;
  }
  // The current flows until the cell is full or empty, then stops.
  double limit = ma > 0 ? capacity_mah_ : 0.0;
  // Example: 10 mAh short of full at 100 mA is 0.1 h, so a 10 minute span is reported as 6 minutes
  // at 100 mA and 4 at 0.
  double to_limit = (limit - charge_mah_) / ma * kNanosPerHour;  // ns, >= 0
  if (to_limit >= static_cast<double>(span)) {
    charge_mah_ += ma * static_cast<double>(span) / kNanosPerHour;
    charge_mah_ = std::clamp(charge_mah_, 0.0, capacity_mah_);
    report(span, ma);
  } else {
    Nanos flowing = static_cast<Nanos>(to_limit);
    charge_mah_ = limit;
    report(flowing, ma);
    report(span - flowing, 0.0);
  }
}

void LiIonCell::set_capacity_mah(double mah) {
  if (!(mah > 0.0) || !std::isfinite(mah)) return;  // nonsense leaves the cell as it is
  advance();
  double soc = charge_mah_ / capacity_mah_;
  capacity_mah_ = mah;
  charge_mah_ = soc * mah;
}

void LiIonCell::set_soc_percent(double percent) {
  if (!std::isfinite(percent)) return;
  advance();
  charge_mah_ = std::clamp(percent, 0.0, 100.0) / 100.0 * capacity_mah_;
}

void LiIonCell::set_temperature_c(double c) {
  if (!std::isfinite(c)) return;
  advance();
  temperature_c_ = c;
}

void LiIonCell::set_current_ma(double ma) {
  if (!std::isfinite(ma)) return;
  advance();
  current_ma_ = ma;
}

double LiIonCell::charge_mah() const {
  advance();
  return charge_mah_;
}

double LiIonCell::soc_percent() const { return charge_mah() / capacity_mah_ * 100.0; }

double LiIonCell::current_ma() const { return flowing_ma(charge_mah()); }

double LiIonCell::internal_resistance_ohm() const {
  double r = kResistanceAt25COhm;
  if (temperature_c_ < 25.0) {
    // Doubles for every 15 degrees below 25, so 10 degC gives twice the 25 degC value before the
    // clamp.
    r *= std::pow(2.0, (25.0 - temperature_c_) / 15.0);
  } else {
    r *= 1.0 - 0.01 * (temperature_c_ - 25.0);  // a little lower when warm
  }
  return std::clamp(r, kMinResistanceOhm, kMaxResistanceOhm);
}

double LiIonCell::ocv_mv() const { return ocv_mv_at(soc_percent()); }

double LiIonCell::terminal_mv() const {
  // Discharge current is negative, so the product lowers the voltage under load and raises it
  // while charging.
  double v = ocv_mv() + current_ma() * internal_resistance_ohm();  // mA x ohm = mV
  return std::max(v, 0.0);
}

}  // namespace vh
