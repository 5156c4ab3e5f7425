/*
 * Models the charger as a state machine that is recomputed from its current inputs. Each setter
 * stores its input and ends in update(), as do a level change on one of the watched pins and the
 * timer tick. update() picks the phase and the charge current from the cell, the supply and the
 * lines; apply() then sets the cell's current and the charging input and arms or cancels the next
 * tick. The phase carries over between passes only to remember that a charge is done.
 */
#include "platform/hw/battery/charger.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vh {

Charger::Charger(Scheduler& sched, LiIonCell& cell, PxaGpio& gpio, CpnGpio& cpn)
    : sched_(sched), cell_(cell), gpio_(gpio), cpn_(cpn) {
  // The listener captures this, so the charger must stay alive at its address for as long as pins
  // can change level.
  gpio_.on_level_change.push_back([this](int pin, bool) {
    if (pin == kPackSupplyPin || pin == kEnablePin || pin == kPath68Pin || pin == kPath73Pin ||
        pin == kPath77Pin) {
      update();
    }
  });
}

const char* Charger::phase_name(Phase p) {
  switch (p) {
    case Phase::Off: return "off";
    case Phase::Precharge: return "pre";
    case Phase::ConstantCurrent: return "cc";
    case Phase::ConstantVoltage: return "cv";
    case Phase::Done: return "done";
  }
  return "?";
}

void Charger::set_external_power(bool on) {
  adapter_.set_present(on);
  // The adapter's input is also the companion chip's interrupting bit 15.
  cpn_.drive_input(CpnGpio::kData, CpnGpio::kAcPresentBit, on);
  update();
}

void Charger::set_pack_power(bool on) {
  pack_ = on;
  update();
}

void Charger::set_load_ma(double ma) {
  if (!std::isfinite(ma)) throw std::invalid_argument("load must be a finite number of mA");
  load_ma_ = ma;
  update();
}

void Charger::set_asleep(bool asleep) {
  asleep_ = asleep;
  update();
}

void Charger::set_system_off(bool off) {
  off_ = off;
  update();
}

void Charger::set_adapter_limit_ma(double ma) {
  adapter_.set_limit_ma(ma);
  update();
}

void Charger::set_thermistor(bool on) {
  config_.thermistor = on;
  update();
}

void Charger::configure(const Config& c) {
  auto ok = [](double v) { return std::isfinite(v) && v >= 0.0; };
  // All values are checked before the assignment, so a refused configuration leaves the old one in
  // force. An accepted one also replaces what set_thermistor() had set.
  if (!ok(c.full_mv) || !ok(c.termination_ma) || !ok(c.precharge_below_mv) ||
      !ok(c.precharge_ma) || !ok(c.recharge_below_mv) || !ok(c.path68_ma) ||
      !ok(c.path73_ma) || !ok(c.path77_ma) || !ok(c.base_ma) || !ok(c.sleep_load_ma) || !ok(c.off_load_ma) ||
      !std::isfinite(c.thermistor_low_c) || !std::isfinite(c.thermistor_high_c) || c.tick <= 0) {
    throw std::invalid_argument("charger configuration out of range");
  }
  config_ = c;
  update();
}

bool Charger::charging() const {
  return phase_ == Phase::Precharge || phase_ == Phase::ConstantCurrent ||
         phase_ == Phase::ConstantVoltage;
}

// The adapter wins over the pack: its input is what the power path prefers.
const Supply* Charger::feeding() const {
  if (adapter_.present()) return &adapter_;
  if (pack_ && gpio_.level(kPackSupplyPin)) return &pack_supply_;
  return nullptr;
}

bool Charger::supply_present() const { return feeding() != nullptr; }

double Charger::system_load_ma() const {
  if (off_) return config_.off_load_ma;
  return asleep_ ? config_.sleep_load_ma : load_ma_;
}

double Charger::programmed_current_ma() const {
  if (gpio_.level(kPath68Pin)) return config_.path68_ma;
  if (gpio_.level(kPath73Pin)) return config_.path73_ma;
  if (gpio_.level(kPath77Pin)) return config_.path77_ma;
  return config_.base_ma;
}

void Charger::update() {
  cell_.advance();
  double t = cell_.temperature_c();
  hold_ = config_.thermistor && (t < config_.thermistor_low_c || t > config_.thermistor_high_c);
  if (!supply_present() || !enabled() || hold_) {
    phase_ = Phase::Off;  // the next supply or enable starts a fresh charge
    charge_ma_ = 0.0;
    apply();
    return;
  }
  double ocv = cell_.ocv_mv();
  // Without this early exit, a full cell would pass through constant voltage to Done again at each
  // check and count another termination.
  if (phase_ == Phase::Done && ocv >= config_.recharge_below_mv) {
    charge_ma_ = 0.0;
    apply();
    return;
  }
  double program = feeding()->share(system_load_ma(), programmed_current_ma()).charger_ma;
  double r = cell_.internal_resistance_ohm();
  // Millivolts over ohms give mA. With R = 0.1 ohm and a program of 700 mA, an ocv of 4100 allows
  // 1000 mA, so the program rules; at 4150 the current is 500 mA in constant voltage; at 4191 it
  // is 90 mA, below the default termination current, and the charge ends.
  double cv_ma = std::max(0.0, (config_.full_mv - ocv) / r);  // what holds the full voltage
  if (ocv < config_.precharge_below_mv) {
    phase_ = Phase::Precharge;
    charge_ma_ = std::min(config_.precharge_ma, program);
  } else if (cv_ma >= program) {
    phase_ = Phase::ConstantCurrent;
    charge_ma_ = program;
  } else {
    phase_ = Phase::ConstantVoltage;
    charge_ma_ = cv_ma;
  }
  bool cell_full = cell_.charge_mah() >= cell_.capacity_mah();
  if (phase_ == Phase::ConstantVoltage && (charge_ma_ < config_.termination_ma || cell_full)) {
    phase_ = Phase::Done;
    charge_ma_ = 0.0;
    ++terminations_;
  }
  apply();
}

void Charger::apply() {
  double load = system_load_ma();
  if (const Supply* s = feeding()) {
    Supply::Share share = s->share(load, charge_ma_);
    supply_ma_ = share.system_ma + share.charger_ma;
    // Positive current charges the cell. A load of 600 mA on a 500 mA supply leaves the charger
    // nothing and gives -100 mA here.
    cell_.set_current_ma(share.charger_ma - share.battery_ma);
  } else {
    supply_ma_ = 0.0;
    cell_.set_current_ma(-load);
  }
  cpn_.drive_input(CpnGpio::kData, CpnGpio::kChargingBit, charging());
  if (charging() || hold_) {
    schedule_tick(config_.tick);  // held: the thermistor is looked at as often
  } else if (phase_ == Phase::Done) {
    schedule_tick(kRechargeCheck);
  } else {
    ++tick_generation_;  // a pending tick has nothing more to do
    tick_pending_ = false;
  }
}

void Charger::schedule_tick(Nanos period) {
  // A tick already pending at this period keeps its time, so frequent input changes can't keep
  // postponing it. A different period replaces it: the new generation makes the older callback
  // return unused.
  if (tick_pending_ && period == tick_period_) return;
  tick_pending_ = true;
  tick_period_ = period;
  uint64_t generation = ++tick_generation_;
  sched_.at(sched_.now() + period, [this, generation] {
    if (generation != tick_generation_) return;
    // Cleared before update(), or schedule_tick() would take this tick as still pending and the
    // ticking would stop.
    tick_pending_ = false;
    update();
  });
}

}  // namespace vh
