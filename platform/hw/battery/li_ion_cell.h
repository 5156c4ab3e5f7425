// A one-cell Li-ion (LiCoO2) battery on the virtual clock.
//
// The cell holds a charge, in mAh, counted from the rated empty point (0 %,
// 3.40 V at rest) up to its full capacity. The current through it is set by
// the world: the system's load (negative, out of the cell) or the charger
// (positive, into the cell). The charge integrates that current lazily, from
// the last time it was brought up to date to the moment someone looks, so
// nothing has to tick.
//
// Open-circuit voltage follows a published table over state of charge (see
// hardware-notes.md) and, below the rated empty point, the steep tail of a
// LiCoO2 cell: the last few percent take it from 3.40 V to 3.0 V (a
// deep-discharged cell, which a charger pre-charges) and on to the pack
// protection's 2.5 V, where the protection opens the discharge path and the
// cell delivers nothing more. The terminal voltage adds the drop across an
// internal resistance that rises in the cold and with age. A full cell takes
// no more charge; the current that actually flows is what the battery
// monitor's coulomb counter sees.
//
// Usable capacity. In the cold, and a little at high discharge rates, part
// of the charge cannot be drawn: the cell reaches its empty voltage early.
// The model moves the empty point up by that stranded part, so the whole
// voltage curve is spread over what is left; warm again, it comes back.
//   temperature   -20   -10     0    10   25 degC and above
//   usable        50 %  70 %  85 %  92 %  100 %      (hardware-notes.md; below
//                                         0 degC typical LiCoO2 figures)
//   rate          (0.2 C / I)^0.04 above 0.2 C: about 94 % at 1 C
//                 (a mild Peukert exponent, on top of the resistive drop)
//
// Ageing, from the usual empirical form of capacity fade
//   Q_loss = B * exp(-Ea / (R T)) * N^z       (cycle fade, N equivalent full
//                                              cycles; e.g. Wang et al., J.
//                                              Power Sources 196 (2011))
// with z = 1 (LiCoO2 fades close to linearly over its first few hundred
// cycles) and B set so that 500 cycles at 25 degC leave 80 % (the typical
// 300-500 cycles to 80 % of hardware-notes.md); Ea = 52.9 kJ/mol makes the
// fade double for every 10 degC above 25 degC. Calendar fade grows with the
// square root of time, 3 % in a year at 25 degC and half charge, 1.5 times
// that when stored full (hardware-notes.md: 2-4 % a year, more when full and
// hot), with the same Arrhenius factor. The internal resistance grows by 3 %
// for every 1 % of capacity lost: +60 % at 80 % capacity (50-100 % over a
// life). An equivalent full cycle is the rated capacity in and out again:
// half of the throughput divided by the rated capacity.
//
// Not modelled (deliberately):
//   - a second cell, a cell's self-discharge over hours, and its thermal mass (the temperature is the world's)
//   - relaxation of the voltage after a change of current (the open-circuit voltage follows the charge at once)
#pragma once

#include <functional>
#include <vector>

#include "platform/kernel/scheduler.h"

namespace vh {

class LiIonCell {
 public:
  static constexpr double kDefaultCapacityMah = 1400.0;
  static constexpr double kDefaultSocPercent = 80.0;
  static constexpr double kDefaultTemperatureC = 25.0;
  // Internal resistance of a new cell at 25 degC and above; it doubles every
  // 15 degC colder.
  static constexpr double kResistanceAt25COhm = 0.18;
  // Below the rated empty point: 3.0 V at -3 %, the protection at -5 %.
  static constexpr double kEmptyOcvMv = 3000.0;
  static constexpr double kProtectionSocPercent = -5.0;

  struct Ageing {
    double cycle_fade_per_cycle = 0.20 / 500;  // fraction of the rated capacity, at 25 degC
    double calendar_fade_per_sqrt_year = 0.03;  // at 25 degC and half charge
    double activation_j_per_mol = 52900.0;
    double resistance_growth_per_fade = 3.0;
  };

  explicit LiIonCell(const Scheduler& sched);

  // --- The world's settings ---
  // The capacity of the new cell at 25 degC; keeps the state of charge in
  // percent: a cell of another size, as full.
  void set_capacity_mah(double mah);
  // Percent of the present capacity, -5 (the protection's point) to 100; 0 is
  // the rated empty point, below it a deep-discharged cell.
  void set_soc_percent(double percent);
  void set_temperature_c(double c);
  // Positive = into the cell (charging), negative = out of it (load).
  void set_current_ma(double ma);
  // The cell has done `cycles` equivalent full cycles at 25 degC.
  void set_age_cycles(double cycles);
  void set_ageing(const Ageing& a);

  // --- What the cell is now ---
  double rated_capacity_mah() const { return rated_mah_; }
  // The full capacity now, at 25 degC and a low rate: the rated one less its fade.
  double capacity_mah() const;
  double charge_mah() const;
  double soc_percent() const;  // of capacity_mah(); below 0 when deep-discharged
  // Percent of what the cell can give at its present temperature and rate:
  // 0 at the empty point they move up, 100 full (soc_percent() at 25 degC).
  double usable_soc_percent() const { return soc_of_charge(charge_mah()); }
  double temperature_c() const { return temperature_c_; }
  double cycles() const;       // equivalent full cycles so far
  double fade() const;         // fraction of the rated capacity lost
  // The fraction of the capacity that can be drawn at this temperature and
  // the present discharge current.
  double usable_fraction() const { return usable_; }
  // The current asked for by the world.
  double requested_current_ma() const { return current_ma_; }
  // The current that flows now: 0 while a cell at its protection point is
  // asked to deliver or a full one to take charge.
  double current_ma() const;
  double internal_resistance_ohm() const;
  double ocv_mv() const;
  double terminal_mv() const;  // ocv + current x resistance, never below 0

  // Open-circuit voltage of the curve, in mV, at a state of charge in percent
  // (-5 to 100) of the usable range.
  static double ocv_mv_at(double soc_percent);
  // Device time from now until the terminal voltage, under the present
  // current, falls below `mv` (at the latest when the protection stops the
  // current, 2.5 V at rest): 0 when it is there already, -1 when the cell is
  // not being discharged.
  Nanos time_until_terminal_below(double mv) const;

  // Brings the charge up to now. Called by every getter; public so that a
  // device that follows the cell can force it before it changes something.
  // Most calls come at a moment the cell has already seen: those return here.
  void advance() const {
    if (sched_.now() != last_) integrate_to_now();
  }

  // Every stretch of time the cell integrates over is reported with the
  // current that flowed during it (mA, positive into the cell); the battery
  // monitor's accumulated-current register listens here.
  using Listener = std::function<void(Nanos duration, double ma)>;
  void on_integrate(Listener listener) { listeners_.push_back(std::move(listener)); }
  // Called after every change of the world's settings (current, temperature,
  // charge, capacity, age): what follows the voltage looks again.
  std::vector<std::function<void()>> on_change;

 private:
  void integrate_to_now() const;
  // Without bringing the cell up to now (advance() itself uses them).
  double fade_now() const;
  double capacity_now() const;  // from the fade as it stands, also halfway through ageing
  double usable_now() const;
  double flowing_ma(double charge_mah) const;
  double floor_mah() const { return floor_mah_; }    // the empty point: the stranded charge
  double bottom_mah() const { return bottom_mah_; }  // the protection's point
  // What the queries derive from the settings and the state, computed again
  // after every change of either rather than at every query: the settings'
  // part (temperature, current, age parameters) and the capacity's part
  // (after every stretch of ageing).
  void settings_changed();
  void capacity_changed() const;
  double soc_of_charge(double charge_mah) const;  // for the voltage curve
  double charge_of_soc(double soc_percent) const;
  double arrhenius() const { return arrhenius_; }
  void age_over(double hours, double throughput_mah) const;
  void report(Nanos duration, double ma) const;
  void changed();

  const Scheduler& sched_;
  Ageing ageing_;
  double rated_mah_ = kDefaultCapacityMah;
  double temperature_c_ = kDefaultTemperatureC;
  double arrhenius_ = 1.0;  // fade speed at temperature_c_ relative to 25 degC
  double current_ma_ = 0.0;
  mutable double charge_mah_ = kDefaultCapacityMah * kDefaultSocPercent / 100.0;
  mutable double cycles_ = 0.0;
  mutable double cycle_fade_ = 0.0;
  mutable double calendar_fade_ = 0.0;
  mutable Nanos last_ = 0;
  std::vector<Listener> listeners_;
  // Derived from the settings (settings_changed()).
  double usable_ = 1.0;
  double resistance_at_temperature_ohm_ = kResistanceAt25COhm;  // before ageing
  double cycle_fade_rate_ = 0.0;     // per equivalent full cycle at this temperature
  double calendar_fade_rate_ = 0.0;  // per square root of an hour at this temperature, before the charge's weight
  // Derived from the capacity and the usable fraction (capacity_changed()).
  mutable double capacity_mah_ = kDefaultCapacityMah;
  mutable double floor_mah_ = 0.0;
  mutable double bottom_mah_ = 0.0;
  mutable int ocv_segment_ = 1;  // of the open-circuit curve, at the last query
};

}  // namespace vh
