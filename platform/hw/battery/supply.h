// An external supply of the handheld: the adapter on the DC jack, or the
// option pack's output. It gives at most its current limit; the system's load
// is served first and the charger gets what is left, never more than its own
// programmed current. A load above the limit is made up from the battery,
// through the power path, so a small adapter can leave the battery
// discharging while it is plugged in.
//
// The default limit, 1000 mA, is a typical handheld wall adapter (5 V, 1 A).
//
// Not modelled (deliberately):
//   - the supply's voltage (only its current limit), ripple, and an adapter plugged in hot (no inrush)
#pragma once

namespace vh {

class Supply {
 public:
  static constexpr double kDefaultLimitMa = 1000.0;

  struct Share {
    double system_ma;   // the load's part that the supply carries
    double charger_ma;  // what the charger gets
    double battery_ma;  // what the battery must add to the load (>= 0)
  };

  void set_present(bool on) { present_ = on; }
  bool present() const { return present_; }
  // Throws std::invalid_argument for a limit that is not a finite number of
  // mA, 0 or more.
  void set_limit_ma(double ma);
  double limit_ma() const { return limit_ma_; }

  // How a load and a charger that asks for `charger_wants_ma` share the supply.
  Share share(double load_ma, double charger_wants_ma) const;

 private:
  bool present_ = false;
  double limit_ma_ = kDefaultLimitMa;
};

}  // namespace vh
