// The handheld's Li-ion charger and power path.
//
// Supply: external power (the adapter), or the option pack's power when the
// pack supplies it and the pack-supply line GPIO 59 is high (the line routes
// the pack's output onto the system's supply rail). While a supply is there it
// feeds the system's load; the battery then only takes the charge current.
// Without a supply the load is drawn from the battery. While the system is
// suspended it draws only its sleep current (Config::sleep_load_ma, a few mA
// for the memory in self-refresh and the wake logic) instead of the load the
// world set for it awake.
//
// Each supply has a current limit (supply.h): the load is served first, the
// charger gets the rest, and a load above the limit is made up from the
// battery. While the system is off (lost its power) it draws only
// Config::off_load_ma, and the charger is off: its enable line is the
// processor's.
//
// Charging, only while a supply is there and the charger-enable line GPIO 65
// is high, follows the usual Li-ion profile (hardware-notes.md):
//   pre-charge  at Config::precharge_ma while the open-circuit voltage is
//               below Config::precharge_below_mv (a deep-discharged cell);
//   constant current at the programmed current while the cell's terminal
//               voltage under that current stays below the full voltage;
//   constant voltage at the full voltage (4.20 V): the current is what holds
//               the terminal there, (full - ocv) / R, and tapers as the cell
//               fills;
//   done        once the constant-voltage current has fallen below the
//               termination current (or the cell takes nothing more). The
//               charger stays off until the supply or the enable line goes
//               away and comes back, or the cell has fallen below the
//               recharge voltage.
// The companion chip's input (GPIO data register bit 13) is high while the
// charger is charging (pre-charge, constant current or constant voltage) and
// low when it is off or done.
//
// Charge current: the charge-path lines select the charger's current-program
// resistor. The highest line that is high wins:
//   GPIO 68 high                      1000 mA  (high-current path, packs above 1600 mAh)
//   else GPIO 73 high                  700 mA  (standard path, 0.5 C of 1400 mAh)
//   else GPIO 77 high                  450 mA  (limited: an option pack's supply)
//   all three low                      300 mA  (lowest program)
//
// The charge current is the programmed one, or less when the supply has not
// that much left over the load.
//
// Thermistor window (Config::thermistor, off by default, as the battery
// driver's own protection is what runs on this handheld): outside
// Config::thermistor_low_c..thermistor_high_c of the cell the charger holds
// off (phase off) and starts again inside it.
//
// The charger follows its inputs at once; while it charges it re-evaluates
// the cell every Config::tick of device time, and once done every
// kRechargeCheck.
//
// Not modelled (deliberately):
//   - the charger's own safety timer and input-voltage regulation
//   - heat from charging reaching the cell's temperature
#pragma once

#include <cstdint>

#include "platform/hw/companion/cpn_gpio.h"
#include "platform/hw/battery/li_ion_cell.h"
#include "platform/hw/processor/pxa_gpio.h"
#include "platform/hw/battery/supply.h"
#include "platform/kernel/scheduler.h"

namespace vh {

class Charger {
 public:
  static constexpr int kPackSupplyPin = 59, kEnablePin = 65;
  static constexpr int kPath68Pin = 68, kPath73Pin = 73, kPath77Pin = 77;

  struct Config {
    double full_mv = 4200.0;
    double termination_ma = 100.0;  // about 0.07 C of the 1400 mAh pack
    double precharge_below_mv = 3000.0;
    double precharge_ma = 140.0;  // 0.1 C
    double recharge_below_mv = 4100.0;
    double path68_ma = 1000.0, path73_ma = 700.0, path77_ma = 450.0, base_ma = 300.0;
    double sleep_load_ma = 5.0;
    // Off, the battery monitor and the pack's protection circuit still draw
    // about 0.1 mA, and the cell loses a little to self-discharge.
    double off_load_ma = 0.1;
    bool thermistor = false;
    double thermistor_low_c = 0.0, thermistor_high_c = 45.0;
    Nanos tick = seconds(1);
  };

  // How often a finished charger looks whether the cell needs a recharge.
  static constexpr Nanos kRechargeCheck = seconds(60);

  enum class Phase { Off, Precharge, ConstantCurrent, ConstantVoltage, Done };

  Charger(Scheduler& sched, LiIonCell& cell, PxaGpio& gpio, CpnGpio& cpn);

  // --- The world's side ---
  void set_external_power(bool on);
  bool external_power() const { return adapter_.present(); }
  // The option pack offers its power (routed only while GPIO 59 is high).
  void set_pack_power(bool on);
  bool pack_power() const { return pack_; }
  // What the system draws while awake, mA.
  void set_load_ma(double ma);
  double load_ma() const { return load_ma_; }
  // The system is suspended (the power manager tells): the sleep current.
  void set_asleep(bool asleep);
  bool asleep() const { return asleep_; }
  // The system has lost its power: nothing runs, the charger is off.
  void set_system_off(bool off);
  bool system_off() const { return off_; }
  // The adapter's supply (its current limit) and the option pack's.
  Supply& adapter() { return adapter_; }
  Supply& pack_supply() { return pack_supply_; }
  void set_adapter_limit_ma(double ma);
  void set_thermistor(bool on);
  // Replaces the configuration; nonsense (not finite, negative currents, a
  // tick of 0 or less) is refused with std::invalid_argument.
  void configure(const Config& config);
  const Config& config() const { return config_; }

  // --- What it is doing ---
  Phase phase() const { return phase_; }
  bool charging() const;  // pre-charge, constant current or constant voltage
  bool supply_present() const;
  bool enabled() const { return !off_ && gpio_.level(kEnablePin); }
  // Current drawn from the external supply (the adapter's or the pack's), mA.
  double supply_current_ma() const { return supply_ma_; }
  // The charger holds off outside its thermistor window.
  bool thermistor_hold() const { return hold_; }
  double programmed_current_ma() const;
  // The current the charger drives into the cell now (0 when not charging).
  double charge_current_ma() const { return charge_ma_; }
  // Completed charges (transitions into Done).
  uint64_t terminations() const { return terminations_; }

  // Re-evaluates from the lines, the supply and the cell; called on every
  // change of an input and on every tick.
  void update();

  static const char* phase_name(Phase p);

 private:
  void schedule_tick(Nanos period);
  void apply();
  const Supply* feeding() const;  // the supply that carries the system, or null
  double system_load_ma() const;

  Scheduler& sched_;
  LiIonCell& cell_;
  PxaGpio& gpio_;
  CpnGpio& cpn_;
  Config config_;
  Supply adapter_;
  Supply pack_supply_;
  bool pack_ = false;
  bool off_ = false;
  bool hold_ = false;
  double supply_ma_ = 0.0;
  double load_ma_ = 0.0;
  bool asleep_ = false;
  Phase phase_ = Phase::Off;
  double charge_ma_ = 0.0;
  uint64_t terminations_ = 0;
  uint64_t tick_generation_ = 0;
  bool tick_pending_ = false;
  Nanos tick_period_ = 0;
};

}  // namespace vh
