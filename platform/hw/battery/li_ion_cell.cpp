#include "platform/hw/battery/li_ion_cell.h"

#include <algorithm>
#include <cmath>

namespace vh {

namespace {
// Open-circuit voltage over state of charge at about 20 degC: the published
// table every 10 % from 0 to 100, and the steep tail below the rated empty
// point down to the protection's 2.5 V.
struct OcvPoint {
  double soc, mv;
};
constexpr OcvPoint kOcvCurve[] = {
    {-5, 2500}, {-4, 2750}, {-3, 3000}, {-2, 3130}, {-1, 3270}, {0, 3400},
    {10, 3680}, {20, 3752}, {30, 3770}, {40, 3777}, {50, 3805}, {60, 3864},
    {70, 3917}, {80, 3983}, {90, 4066}, {100, 4185},
};
constexpr int kOcvPoints = sizeof kOcvCurve / sizeof kOcvCurve[0];

// Usable part of the capacity over temperature (see the header).
constexpr OcvPoint kUsableOverTemperature[] = {{-20, 0.50}, {-10, 0.70}, {0, 0.85}, {10, 0.92}, {25, 1.0}};

constexpr double kNanosPerHour = 3600.0 * kNanosPerSecond;
constexpr double kHoursPerYear = 24.0 * 365.0;
constexpr double kGasConstant = 8.314;  // J/(mol K)
constexpr double kReferenceK = 298.15;
constexpr double kMaxFade = 0.9;         // a cell worn to a tenth is as far as the model goes
constexpr double kRateKneeC = 0.2;       // no rate loss below 0.2 C
constexpr double kRateExponent = 0.04;
constexpr double kMinResistanceOhm = 0.12;
constexpr double kMaxResistanceOhm = 5.0;

// Along the segment that ends at point i.
double along(const OcvPoint* table, int i, double x) {
  double f = (x - table[i - 1].soc) / (table[i].soc - table[i - 1].soc);
  return table[i - 1].mv + f * (table[i].mv - table[i - 1].mv);
}

// On the segment that ends at the first point at or above x. `segment`, when
// given, is the segment the last lookup found, tried first: it is the one the
// search finds whenever x lies above its start and at or below its end.
double interpolate(const OcvPoint* table, int n, double x, int* segment = nullptr) {
  if (segment && x > table[*segment - 1].soc && x <= table[*segment].soc) return along(table, *segment, x);
  if (x <= table[0].soc) return table[0].mv;
  for (int i = 1; i < n; ++i) {
    if (x <= table[i].soc) {
      if (segment) *segment = i;
      return along(table, i, x);
    }
  }
  return table[n - 1].mv;
}

// The state of charge at which the curve reaches `mv` (the curve rises).
double soc_at_ocv(double mv) {
  if (mv <= kOcvCurve[0].mv) return kOcvCurve[0].soc;
  for (int i = 1; i < kOcvPoints; ++i) {
    if (mv <= kOcvCurve[i].mv) {
      double f = (mv - kOcvCurve[i - 1].mv) / (kOcvCurve[i].mv - kOcvCurve[i - 1].mv);
      return kOcvCurve[i - 1].soc + f * (kOcvCurve[i].soc - kOcvCurve[i - 1].soc);
    }
  }
  return kOcvCurve[kOcvPoints - 1].soc;
}
}  // namespace

LiIonCell::LiIonCell(const Scheduler& sched) : sched_(sched), last_(sched.now()) { settings_changed(); }

double LiIonCell::ocv_mv_at(double soc_percent) {
  return interpolate(kOcvCurve, kOcvPoints, std::clamp(soc_percent, kProtectionSocPercent, 100.0));
}

double LiIonCell::fade_now() const { return std::min(cycle_fade_ + calendar_fade_, kMaxFade); }

double LiIonCell::capacity_now() const { return rated_mah_ * (1.0 - fade_now()); }

double LiIonCell::fade() const {
  advance();
  return fade_now();
}

double LiIonCell::capacity_mah() const {
  advance();
  return capacity_mah_;
}

double LiIonCell::usable_now() const {
  double f = interpolate(kUsableOverTemperature, 5, temperature_c_);
  double discharge_c = -current_ma_ / rated_mah_;
  if (discharge_c > kRateKneeC) f *= std::pow(kRateKneeC / discharge_c, kRateExponent);
  return f;
}

void LiIonCell::capacity_changed() const {
  capacity_mah_ = capacity_now();
  floor_mah_ = capacity_mah_ * (1.0 - usable_);
  bottom_mah_ = floor_mah_ + kProtectionSocPercent / 100.0 * capacity_mah_;
}

void LiIonCell::settings_changed() {
  usable_ = usable_now();
  double r = kResistanceAt25COhm;
  if (temperature_c_ < 25.0) {
    r *= std::pow(2.0, (25.0 - temperature_c_) / 15.0);
  } else {
    r *= 1.0 - 0.01 * (temperature_c_ - 25.0);  // a little lower when warm
  }
  resistance_at_temperature_ohm_ = std::max(r, kMinResistanceOhm);
  cycle_fade_rate_ = ageing_.cycle_fade_per_cycle * arrhenius();
  calendar_fade_rate_ = ageing_.calendar_fade_per_sqrt_year / std::sqrt(kHoursPerYear) * arrhenius();
  capacity_changed();
}

void LiIonCell::set_ageing(const Ageing& a) {
  ageing_ = a;
  settings_changed();
}

double LiIonCell::soc_of_charge(double q) const {
  double cap = capacity_mah_, floor = floor_mah();
  if (q >= floor) return (q - floor) / (cap - floor) * 100.0;
  return (q - floor) / cap * 100.0;
}

double LiIonCell::charge_of_soc(double soc) const {
  double cap = capacity_mah_, floor = floor_mah();
  if (soc >= 0) return floor + soc / 100.0 * (cap - floor);
  return floor + soc / 100.0 * cap;
}

double LiIonCell::flowing_ma(double charge_mah) const {
  if (current_ma_ < 0 && charge_mah <= bottom_mah()) return 0.0;
  if (current_ma_ > 0 && charge_mah >= capacity_mah_) return 0.0;
  return current_ma_;
}

void LiIonCell::report(Nanos duration, double ma) const {
  if (duration <= 0) return;
  for (const auto& l : listeners_) l(duration, ma);
}

// Cycle fade follows the throughput, calendar fade the square root of time:
// the time already spent is taken as the time that gives today's calendar
// fade at today's conditions, so that a change of temperature or charge
// changes the speed from here on.
void LiIonCell::age_over(double hours, double throughput_mah) const {
  double cycles = throughput_mah / (2.0 * rated_mah_);
  cycles_ += cycles;
  cycle_fade_ += cycle_fade_rate_ * cycles;
  double soc = std::clamp(charge_mah_ / capacity_now(), 0.0, 1.0);
  double k = calendar_fade_rate_ * (0.5 + soc);
  if (k > 0.0 && hours > 0.0) {
    double equivalent_hours = (calendar_fade_ / k) * (calendar_fade_ / k);
    calendar_fade_ = k * std::sqrt(equivalent_hours + hours);
  }
  capacity_changed();
  charge_mah_ = std::min(charge_mah_, capacity_mah_);
}

void LiIonCell::integrate_to_now() const {
  Nanos now = sched_.now();
  Nanos span = now - last_;
  last_ = now;
  if (span <= 0) return;
  double hours = static_cast<double>(span) / kNanosPerHour;
  double ma = flowing_ma(charge_mah_);
  if (ma == 0.0) {
    report(span, 0.0);
    age_over(hours, 0.0);
    return;
  }
  // The current flows until the cell is full or at its protection point,
  // then stops.
  double limit = ma > 0 ? capacity_mah_ : bottom_mah();
  double to_limit = (limit - charge_mah_) / ma * kNanosPerHour;  // ns, >= 0
  if (to_limit >= static_cast<double>(span)) {
    charge_mah_ += ma * hours;
    report(span, ma);
    age_over(hours, std::fabs(ma) * hours);
  } else {
    Nanos flowing = static_cast<Nanos>(to_limit);
    double moved = std::fabs(limit - charge_mah_);
    charge_mah_ = limit;
    report(flowing, ma);
    report(span - flowing, 0.0);
    age_over(hours, moved);
  }
}

void LiIonCell::changed() {
  for (const auto& f : on_change) f();
}

void LiIonCell::set_capacity_mah(double mah) {
  if (!(mah > 0.0) || !std::isfinite(mah)) return;  // nonsense leaves the cell as it is
  advance();
  double soc = charge_mah_ / capacity_now();
  rated_mah_ = mah;
  settings_changed();  // the rate loss is relative to the rated capacity
  charge_mah_ = soc * capacity_mah_;
  changed();
}

void LiIonCell::set_soc_percent(double percent) {
  if (!std::isfinite(percent)) return;
  advance();
  // A percentage of the whole capacity, whatever the temperature.
  charge_mah_ = std::clamp(percent, kProtectionSocPercent, 100.0) / 100.0 * capacity_mah_;
  changed();
}

void LiIonCell::set_temperature_c(double c) {
  if (!std::isfinite(c)) return;
  advance();
  temperature_c_ = c;
  double kelvin = std::max(c + 273.15, 150.0);
  arrhenius_ = std::exp(ageing_.activation_j_per_mol / kGasConstant * (1.0 / kReferenceK - 1.0 / kelvin));
  settings_changed();
  changed();
}

void LiIonCell::set_current_ma(double ma) {
  if (!std::isfinite(ma) || ma == current_ma_) return;
  advance();
  current_ma_ = ma;
  settings_changed();  // the rate loss follows the discharge current
  changed();
}

void LiIonCell::set_age_cycles(double cycles) {
  if (!std::isfinite(cycles) || cycles < 0) return;
  advance();
  double soc = charge_mah_ / capacity_now();
  cycles_ = cycles;
  cycle_fade_ = ageing_.cycle_fade_per_cycle * cycles;
  capacity_changed();
  charge_mah_ = soc * capacity_mah_;
  changed();
}

double LiIonCell::charge_mah() const {
  advance();
  return charge_mah_;
}

double LiIonCell::cycles() const {
  advance();
  return cycles_;
}

double LiIonCell::soc_percent() const {
  double q = charge_mah();  // brings the cell up to now first
  return q / capacity_mah_ * 100.0;
}

double LiIonCell::current_ma() const { return flowing_ma(charge_mah()); }

double LiIonCell::internal_resistance_ohm() const {
  double r = resistance_at_temperature_ohm_;
  r *= 1.0 + ageing_.resistance_growth_per_fade * fade();
  return std::min(r, kMaxResistanceOhm);
}

// As ocv_mv_at(), with the curve's segment of the last query tried first:
// the state of charge moves little from one query to the next.
double LiIonCell::ocv_mv() const {
  double soc = soc_of_charge(charge_mah());
  return interpolate(kOcvCurve, kOcvPoints, std::clamp(soc, kProtectionSocPercent, 100.0), &ocv_segment_);
}

double LiIonCell::terminal_mv() const {
  double v = ocv_mv() + current_ma() * internal_resistance_ohm();  // mA x ohm = mV
  return std::max(v, 0.0);
}

Nanos LiIonCell::time_until_terminal_below(double mv) const {
  if (terminal_mv() < mv) return 0;
  double ma = current_ma();
  if (ma >= 0.0) return -1;
  double target_ocv = mv - ma * internal_resistance_ohm();
  double q_target = std::max(charge_of_soc(soc_at_ocv(target_ocv)), bottom_mah());
  double hours = std::max(0.0, (charge_mah_ - q_target) / -ma);
  return static_cast<Nanos>(std::ceil(hours * kNanosPerHour));
}

}  // namespace vh
