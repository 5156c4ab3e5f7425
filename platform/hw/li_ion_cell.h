// A one-cell Li-ion (LiCoO2) battery on the virtual clock.
//
// The cell holds a charge between 0 and its capacity. The current through it
// is set by the world: the system's load (negative, out of the cell) or the
// charger (positive, into the cell). The charge integrates that current
// lazily, from the last time it was brought up to date to the moment someone
// looks, so nothing has to tick.
//
// Open-circuit voltage follows a published table over state of charge (see
// hardware-notes.md); the terminal voltage adds the drop across an internal
// resistance that rises in the cold. An empty cell no longer delivers current
// (the pack's protection opens the discharge path) and a full one no longer
// takes it; the current that actually flows is what the battery monitor's
// coulomb counter sees.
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
  // Internal resistance at 25 degC and above; it doubles every 15 degC colder.
  static constexpr double kResistanceAt25COhm = 0.18;

  explicit LiIonCell(const Scheduler& sched);

  // --- The world's settings ---
  // Keeps the state of charge in percent: a cell of another size, as full.
  void set_capacity_mah(double mah);
  void set_soc_percent(double percent);  // clamped to 0..100
  void set_temperature_c(double c);
  // Positive = into the cell (charging), negative = out of it (load).
  void set_current_ma(double ma);

  // --- What the cell is now ---
  double capacity_mah() const { return capacity_mah_; }
  double charge_mah() const;
  double soc_percent() const;
  double temperature_c() const { return temperature_c_; }
  // The current asked for by the world.
  double requested_current_ma() const { return current_ma_; }
  // The current that flows now: 0 while an empty cell is asked to deliver or a
  // full one to take charge.
  double current_ma() const;
  double internal_resistance_ohm() const;
  double ocv_mv() const;
  double terminal_mv() const;  // ocv + current x resistance, never below 0

  // Open-circuit voltage of the table, in mV, at a state of charge in percent.
  static double ocv_mv_at(double soc_percent);

  // Brings the charge up to now. Called by every getter; public so that a
  // device that follows the cell can force it before it changes something.
  void advance() const;

  // Every stretch of time the cell integrates over is reported with the
  // current that flowed during it (mA, positive into the cell); the battery
  // monitor's accumulated-current register listens here.
  using Listener = std::function<void(Nanos duration, double ma)>;
  void on_integrate(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  double flowing_ma(double charge_mah) const;
  void report(Nanos duration, double ma) const;

  const Scheduler& sched_;
  double capacity_mah_ = kDefaultCapacityMah;
  double temperature_c_ = kDefaultTemperatureC;
  double current_ma_ = 0.0;
  mutable double charge_mah_ = kDefaultCapacityMah * kDefaultSocPercent / 100.0;
  mutable Nanos last_ = 0;
  std::vector<Listener> listeners_;
};

}  // namespace vh
