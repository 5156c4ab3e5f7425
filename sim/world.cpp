#include "sim/world.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

#include "driver/battmgr.h"
#include "driver/driver_state.h"
#include "sim/numbers.h"

// The option-pack channel's and the SD slot's entry points arrive with their
// areas; until then a reference to them is weak and reads as null, and the
// statements that call them are refused before a run.
extern "C" {
DWORD SPI_Read(DWORD, LPVOID, DWORD) __attribute__((weak));
DWORD SPI_Write(DWORD, const void*, DWORD) __attribute__((weak));
BOOL SPI_IOControl(DWORD, DWORD, BYTE*, DWORD, BYTE*, DWORD, DWORD*) __attribute__((weak));
BOOL SetSDMMCPower(DWORD) __attribute__((weak));
}

namespace battsim {

// Each area of the handheld brings its world controls with it; the adapter
// uses what this build has. A concept per control, named after the area.
namespace {

template <class H> concept HasMonitor = requires(H& h) {
  h.press_power_button();
  { h.suspended() } -> std::convertible_to<bool>;
  h.suspend_count();
};
template <class H> concept HasGaugeWorld = requires(H& h) {
  h.set_load_ma(1.0);
  h.set_battery_temperature_c(1.0);
  h.set_battery_soc(1.0, true);
  h.set_battery_acr_mah(1.0);
  h.set_battery_capacity_mah(1.0);
  h.set_battery_present(true);
};
template <class H> concept HasEeprom = requires(H& h, std::vector<uint8_t> b) {
  h.load_battery_eeprom(uint8_t{0x20}, b);
  h.eeprom_copies();
};
template <class H> concept HasCell = requires(H& h) {
  { h.cell().soc_percent() } -> std::convertible_to<double>;
  { h.cell().terminal_mv() } -> std::convertible_to<double>;
};
template <class H> concept HasUsableSoc = requires(H& h) {
  { h.cell().usable_soc_percent() } -> std::convertible_to<double>;
};
template <class H> concept HasExternalPower = requires(H& h) { h.set_external_power(true); };
template <class H> concept HasPackPower = requires(H& h) {
  h.set_pack_type(1);
  h.set_pack_power(true);
};
template <class H> concept HasOptionPack = requires(H& h) {
  h.option_pack().set_status(uint8_t{0}, uint8_t{0}, uint8_t{0}, uint8_t{0});
};
template <class H> concept HasOptionPackAttach = requires(H& h) {
  h.option_pack().attach();
  h.option_pack().detach();
};
template <class H> concept HasCard = requires(H& h) {
  h.insert_card();
  h.remove_card();
};
template <class H> concept HasSdDriver = requires(H& h) {
  { h.sd_driver_loaded() } -> std::convertible_to<bool>;
  h.sd_driver_loads();
};
template <class H> concept HasPowerWorld = requires(H& h) {
  h.set_adapter_limit_ma(1.0);
  h.ramp_battery_temperature_c(1.0, vh::Nanos{1});
  h.set_brownout_mv(1.0);
  h.charger().set_thermistor(true);
  h.cell().set_age_cycles(1.0);
  h.brownouts();
  h.boots();
};
template <class H> concept HasLeds = requires(H& h) { h.kernel().leds.state(1); };
template <class H> concept HasBusFaults = requires(H& h) {
  h.battery_monitor().set_converters(vh::Ds2760::Converters::ideal());
  h.battery_monitor().vanish_after_bytes(uint64_t{1});
  h.one_wire().set_reset_hang(true);
  h.one_wire().set_byte_stall(true);
  h.ssp().early_loads();
  h.ssp().set_frames_complete_at_store(true);
};
template <class H> concept HasCardPresence = requires(H& h) {
  { h.card_present() } -> std::convertible_to<bool>;
};
template <class H> concept HasExternalPowerState = requires(H& h) {
  { h.external_power() } -> std::convertible_to<bool>;
};
template <class H> concept HasKeyboard = requires(H& h) { h.kernel().keyboard.events(); };
template <class C> concept HasSeed = requires(C& c) { c.seed = uint64_t{1}; };

using H = vh::Handheld;

[[noreturn]] void unavailable(std::string_view what) {
  throw std::logic_error("not available in this build: " + std::string(what));
}

// --- World controls, each a template so that only what this build has is
// compiled ---

template <class T> void monitor_button(T& h, bool want_suspended) {
  if constexpr (HasMonitor<T>) {
    if (h.suspended() == want_suspended) return;
    h.press_power_button();
    // The press takes effect at its statement: a following statement at the
    // same moment sees the system asleep (or awake). Going to sleep and
    // waking take no device time, so this runs only what is due now.
    h.run_until([&h, want_suspended] { return h.suspended() == want_suspended; }, vh::seconds(1));
  } else {
    unavailable("the power button");
  }
}

template <class T> void gauge_control(T& h, const Statement& s) {
  if constexpr (HasGaugeWorld<T>) {
    switch (s.action) {
      case Action::Temperature: h.set_battery_temperature_c(s.number); return;
      case Action::Load: h.set_load_ma(s.number); return;
      case Action::BatterySoc: h.set_battery_soc(s.number, s.setup); return;
      case Action::BatteryAcr: h.set_battery_acr_mah(s.number); return;
      case Action::BatteryCapacity: h.set_battery_capacity_mah(s.number); return;
      case Action::BatteryAbsent: h.set_battery_present(false); return;
      case Action::BatteryPresent:
        // A battery seated again has its contacts closed: one that was
        // about to open (monitor-vanish) no longer will.
        if constexpr (HasBusFaults<T>) h.battery_monitor().vanish_after_bytes(UINT64_MAX);
        h.set_battery_present(true);
        return;
      default: break;
    }
  }
  unavailable(action_name(s.action));
}

template <class T> void eeprom_control(T& h, const Statement& s) {
  if constexpr (HasEeprom<T>) {
    h.load_battery_eeprom(static_cast<uint8_t>(s.address), s.bytes);
  } else {
    unavailable("eeprom");
  }
}

template <class T> void external_power(T& h, bool on) {
  if constexpr (HasExternalPower<T>) h.set_external_power(on);
  else unavailable(on ? "ac on" : "ac off");
}

// The option pack's type and power are what the platform's pack driver
// writes into the page; the charge area's controls do that (and may do more),
// and without them the adapter writes the same fields.
template <class T> void pack_control(T& h, const Statement& s) {
  constexpr uint32_t kOptionPackType = 0x80D, kPackPowerOnline = 0x84;
  switch (s.action) {
    case Action::PackType:
    case Action::PackNone: {
      int type = s.action == Action::PackNone ? 0 : static_cast<int>(s.number);
      if constexpr (HasOptionPackAttach<T>) {
        if (type == 0) h.option_pack().detach();
        else h.option_pack().attach();
      }
      if constexpr (HasPackPower<T>) h.set_pack_type(type);
      else h.set_page_field(kOptionPackType, 1, static_cast<uint32_t>(type));
      return;
    }
    case Action::PackPowerOn:
    case Action::PackPowerOff: {
      bool on = s.action == Action::PackPowerOn;
      if constexpr (HasPackPower<T>) h.set_pack_power(on);
      else h.set_page_field(kPackPowerOnline, 4, on ? 1 : 0);
      return;
    }
    case Action::PackStatus:
      if constexpr (HasOptionPack<T>) {
        h.option_pack().set_status(s.bytes[0], s.bytes[1], s.bytes[2], s.bytes[3]);
        return;
      }
      break;
    default: break;
  }
  unavailable(action_name(s.action));
}

// The battery monitor's converters and the 1-Wire bus's fault switches.
template <class T> void bus_control(T& h, const Statement& s) {
  if constexpr (HasBusFaults<T>) {
    switch (s.action) {
      case Action::AdcIdeal: h.battery_monitor().set_converters(vh::Ds2760::Converters::ideal()); return;
      case Action::SspIdeal: h.ssp().set_frames_complete_at_store(true); return;
      case Action::FaultResetHang: h.one_wire().set_reset_hang(s.number != 0); return;
      case Action::FaultByteStall:
        h.one_wire().set_byte_stall(s.number != 0);
        // Off ends every stall, one armed for later bytes too.
        if (s.number == 0) h.one_wire().clear_stall();
        return;
      case Action::FaultMonitorVanish: h.battery_monitor().vanish_after_bytes(static_cast<uint64_t>(s.number)); return;
      default: break;
    }
  }
  unavailable(action_name(s.action));
}

// The cell, the supply, the charger and the system's brown-out.
// The battery monitor as a part: its serial number (setup).
template <class H> concept HasBatterySerial = requires(H& h) { h.battery_monitor().set_serial(uint64_t{1}); };
template <class H> concept HasRomCrc = requires(H& h) { h.battery_monitor().set_rom_crc(uint8_t{1}); };

template <class T> void part_control(T& h, const Statement& s) {
  if constexpr (HasBatterySerial<T>) {
    if (s.action == Action::BatterySerial) {
      h.battery_monitor().set_serial(static_cast<uint64_t>(s.number));
      if (!s.bytes.empty()) {
        if constexpr (HasRomCrc<T>) {
          h.battery_monitor().set_rom_crc(s.bytes[0]);
        } else {
          unavailable("battery serial ... crc");
        }
      }
      return;
    }
  }
  unavailable(action_name(s.action));
}

template <class T> void power_control(T& h, const Statement& s) {
  if constexpr (HasPowerWorld<T>) {
    switch (s.action) {
      case Action::Adapter: h.set_adapter_limit_ma(s.number); return;
      case Action::TemperatureRamp: h.ramp_battery_temperature_c(s.number, s.over); return;
      case Action::BatteryAge: h.cell().set_age_cycles(s.number); return;
      case Action::Brownout: h.set_brownout_mv(s.number); return;
      case Action::ChargerThermistorOn: h.charger().set_thermistor(true); return;
      case Action::ChargerThermistorOff: h.charger().set_thermistor(false); return;
      default: break;
    }
  }
  unavailable(action_name(s.action));
}

// The charger's phases by the scenario's words.
template <class T> ChargerPhase charger_phase_of(T& h) {
  switch (h.charger().phase()) {
    case vh::Charger::Phase::Off: return ChargerPhase::Off;
    case vh::Charger::Phase::Precharge: return ChargerPhase::Pre;
    case vh::Charger::Phase::ConstantCurrent: return ChargerPhase::Cc;
    case vh::Charger::Phase::ConstantVoltage: return ChargerPhase::Cv;
    case vh::Charger::Phase::Done: return ChargerPhase::Done;
  }
  return ChargerPhase::Off;
}

template <class T> void card_control(T& h, bool insert) {
  if constexpr (HasCard<T>) {
    if (insert) h.insert_card();
    else h.remove_card();
  } else {
    unavailable(insert ? "card insert" : "card remove");
  }
}

// --- Observables ---

// The LED service names what an LED shows with the scenario's own words.
template <class T> LedState led_state_of(T& h, int led) {
  auto word = h.kernel().leds.observable(static_cast<uint32_t>(led));
  return parse_led_state(word).value_or(LedState::Blink);
}

// Out of line: World::read's common cases stay small without its calls.
template <class T> [[gnu::noinline]] double read_modelled(T& h, const Observable& o, uint64_t copies_at_start) {
  switch (o.kind) {
    case ObsKind::Suspended:
      if constexpr (HasMonitor<T>) return h.suspended() ? 1 : 0;
      break;
    case ObsKind::Suspends:
      if constexpr (HasMonitor<T>) return static_cast<double>(h.suspend_count());
      break;
    case ObsKind::SdLoaded:
      if constexpr (HasSdDriver<T>) return h.sd_driver_loaded() ? 1 : 0;
      break;
    case ObsKind::SdLoads:
      if constexpr (HasSdDriver<T>) return static_cast<double>(h.sd_driver_loads());
      break;
    case ObsKind::Soc:
      if constexpr (HasCell<T>) return h.cell().soc_percent();
      break;
    case ObsKind::CellMv:
      if constexpr (HasCell<T>) return h.cell().terminal_mv();
      break;
    case ObsKind::CellUsableSoc:
      if constexpr (HasUsableSoc<T>) return h.cell().usable_soc_percent();
      break;
    case ObsKind::EepromCopies:
      if constexpr (HasEeprom<T>) return static_cast<double>(h.eeprom_copies() - copies_at_start);
      break;
    case ObsKind::Led:
      if constexpr (HasLeds<T>) return static_cast<double>(led_state_of(h, o.index));
      break;
    case ObsKind::SspEarly:
      if constexpr (HasBusFaults<T>) return static_cast<double>(h.ssp().early_loads());
      break;
    case ObsKind::Brownouts:
      if constexpr (HasPowerWorld<T>) return static_cast<double>(h.brownouts());
      break;
    case ObsKind::Boots:
      if constexpr (HasPowerWorld<T>) return static_cast<double>(h.boots());
      break;
    case ObsKind::CellCapacity:
      if constexpr (HasPowerWorld<T>) return h.cell().capacity_mah();
      break;
    case ObsKind::CellCycles:
      if constexpr (HasPowerWorld<T>) return h.cell().cycles();
      break;
    case ObsKind::CellMa:
      if constexpr (HasPowerWorld<T>) return h.cell().current_ma();
      break;
    case ObsKind::SupplyMa:
      if constexpr (HasPowerWorld<T>) return h.charger().supply_current_ma();
      break;
    case ObsKind::ChargerPhase:
      if constexpr (HasPowerWorld<T>) return static_cast<double>(charger_phase_of(h));
      break;
    case ObsKind::CellTemp:
      if constexpr (HasCell<T>) return h.cell().temperature_c();
      break;
    case ObsKind::Powered:
      if constexpr (HasPowerWorld<T>) return h.powered() ? 1 : 0;
      break;
    case ObsKind::Adapter:
      if constexpr (HasExternalPowerState<T>) return h.external_power() ? 1 : 0;
      break;
    case ObsKind::CardPresent:
      if constexpr (HasCardPresence<T>) return h.card_present() ? 1 : 0;
      break;
    default: break;
  }
  unavailable(o.name);
}

template <class C> void set_seed(C& c, uint64_t seed) {
  if constexpr (HasSeed<C>) c.seed = seed;
  (void)c, (void)seed;
}

template <class T> uint64_t eeprom_copies(T& h) {
  if constexpr (HasEeprom<T>) return h.eeprom_copies();
  (void)h;
  return 0;
}

template <class T> bool is_suspended(T& h) {
  if constexpr (HasMonitor<T>) return h.suspended();
  (void)h;
  return false;
}

bool statement_available(const Statement& s) {
  switch (s.action) {
    case Action::AcOn:
    case Action::AcOff: return HasExternalPower<H>;
    case Action::Temperature:
    case Action::Load:
    case Action::BatterySoc:
    case Action::BatteryAcr:
    case Action::BatteryCapacity:
    case Action::BatteryAbsent:
    case Action::BatteryPresent: return HasGaugeWorld<H>;
    case Action::Eeprom:
    case Action::FaultEeprom: return HasEeprom<H>;
    case Action::PackType:
    case Action::PackNone:
    case Action::PackPowerOn:
    case Action::PackPowerOff: return true;  // page fields at the least
    case Action::PackStatus: return HasOptionPack<H>;
    case Action::CardInsert:
    case Action::CardRemove: return HasCard<H>;
    case Action::Suspend:
    case Action::SuspendInRefresh:
    case Action::Wake: return HasMonitor<H>;
    case Action::Ioctl: return SPI_IOControl != nullptr;
    case Action::Read: return SPI_Read != nullptr;
    case Action::Write: return SPI_Write != nullptr;
    case Action::SdPowerOn:
    case Action::SdPowerOff: return SetSDMMCPower != nullptr;
    case Action::AdcIdeal:
    case Action::SspIdeal:
    case Action::FaultResetHang:
    case Action::FaultByteStall:
    case Action::FaultMonitorVanish: return HasBusFaults<H>;
    case Action::Adapter:
    case Action::TemperatureRamp:
    case Action::BatteryAge:
    case Action::Brownout:
    case Action::ChargerThermistorOn:
    case Action::ChargerThermistorOff: return HasPowerWorld<H>;
    case Action::BatterySerial: return HasBatterySerial<H>;
    case Action::FaultByteStallAfter: return HasBusFaults<H>;
    case Action::Clients: return SPI_IOControl != nullptr && SPI_Read != nullptr && SPI_Write != nullptr &&
                                 SetSDMMCPower != nullptr;
    default: return true;  // page, request, the kernel's faults, expect, end
  }
}

}  // namespace

vh::WorldConfig World::make_config(uint64_t seed) {
  vh::WorldConfig c;
  set_seed(c, seed);
  return c;
}

std::optional<std::string> World::missing(const Statement& s) {
  if (!statement_available(s)) return std::string(action_name(s.action));
  if (s.action == Action::Expect) {
    if (auto m = missing(s.expect->what)) return m;
    if (s.expect->against) return missing(*s.expect->against);
  }
  return std::nullopt;
}

std::optional<std::string> World::missing(const Observable& o) {
  bool ok = true;
  switch (o.kind) {
    case ObsKind::Suspended:
    case ObsKind::Suspends: ok = HasMonitor<H>; break;
    case ObsKind::SdLoaded:
    case ObsKind::SdLoads: ok = HasSdDriver<H>; break;
    case ObsKind::Soc:
    case ObsKind::CellMv: ok = HasCell<H>; break;
    case ObsKind::CellUsableSoc: ok = HasUsableSoc<H>; break;
    case ObsKind::EepromCopies: ok = HasEeprom<H>; break;
    case ObsKind::Led: ok = HasLeds<H>; break;
    case ObsKind::SspEarly: ok = HasBusFaults<H>; break;
    case ObsKind::Brownouts:
    case ObsKind::Boots:
    case ObsKind::CellCapacity:
    case ObsKind::CellCycles:
    case ObsKind::CellMa:
    case ObsKind::SupplyMa:
    case ObsKind::ChargerPhase:
    case ObsKind::Powered: ok = HasPowerWorld<H>; break;
    case ObsKind::CellTemp: ok = HasCell<H>; break;
    case ObsKind::CardPresent: ok = HasCardPresence<H>; break;
    case ObsKind::Adapter: ok = HasExternalPowerState<H>; break;
    case ObsKind::SuspendForced: ok = HasMonitor<H> && HasKeyboard<H>; break;
    default: break;
  }
  if (ok) return std::nullopt;
  return o.name;
}

void World::start_run() {
  eeprom_copies_at_start_ = eeprom_copies(hh_);
  run_start_ = hh_.now();
  awake_counted_to_ = run_start_;
}

Nanos World::next_look() const {
  Nanos since = hh_.now() - run_start_;
  return run_start_ + (since / vh::kNanosPerMilli + 1) * vh::kNanosPerMilli;
}

bool World::refresh_under_way() const {
  constexpr uint32_t kEventFlags = 0x3D3, kRefreshRunning = 0x10;
  return (hh_.page_byte(kEventFlags) & kRefreshRunning) != 0 && holds(Condition::Awake);
}

bool World::look() {
  Nanos now = hh_.now();
  if ((now - run_start_) % vh::kNanosPerMilli != 0) return false;
  bool pressed = false;
  for (size_t i = 0; i < refresh_watches_.size();) {
    bool expired = now > refresh_watches_[i];
    bool press = !expired && refresh_under_way();
    if (press) {
      note_user_suspend();
      monitor_button(hh_, true);
      pressed = true;
    }
    if (press || expired) refresh_watches_.erase(refresh_watches_.begin() + static_cast<long>(i));
    else ++i;
  }
  return pressed;
}

template <class T> void forget_records_of(T& h) {
  if constexpr (requires { h.kernel().leds.clear_history(); }) h.kernel().leds.clear_history();
}

void World::forget_records() { forget_records_of(hh_); }

bool World::suspended() {
  return is_suspended(hh_);
}

// The power button and the driver's VK_OFF both ask the power manager for a
// suspend; which one asked is told by the moment of the request: the world's
// press of the button, or the power-off key going down in the keyboard input.
void World::note_user_suspend() {
  if constexpr (HasMonitor<H>) {
    if (!hh_.suspended() && !hh_.power().suspend_pending()) user_suspend_at_ = hh_.now();
  }
}

double World::suspend_forced() {
  if constexpr (HasMonitor<H> && HasKeyboard<H>) {
    if (!hh_.suspended()) return 0;
    constexpr uint8_t kVkOff = 0xDF;  // the power-off key
    constexpr uint32_t kKeyUp = 0x0002;
    const auto& keys = hh_.kernel().keyboard.events();
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      if (it->virtual_key == kVkOff && (it->flags & kKeyUp) == 0) return it->t > user_suspend_at_ ? 1 : 0;
    }
    return 0;
  }
  unavailable("suspend.forced");
}

bool World::holds(Condition c) const {
  if (c == Condition::Always) return true;
  if (!hh_.powered()) return false;
  if (c == Condition::Powered) return true;
  if constexpr (HasMonitor<H>) return !hh_.suspended() && !hh_.power().suspend_pending();
  return true;
}

void World::apply(const Statement& s) {
  // A program or a component does nothing while the handheld does not run.
  if (!holds(s.when)) return;
  switch (s.action) {
    case Action::AcOn: external_power(hh_, true); return;
    case Action::AcOff: external_power(hh_, false); return;
    case Action::Temperature:
    case Action::Load:
    case Action::BatterySoc:
    case Action::BatteryAcr:
    case Action::BatteryCapacity:
    case Action::BatteryAbsent:
    case Action::BatteryPresent: gauge_control(hh_, s); return;
    case Action::Eeprom:
    case Action::FaultEeprom: eeprom_control(hh_, s); return;
    case Action::PackType:
    case Action::PackNone:
    case Action::PackPowerOn:
    case Action::PackPowerOff:
    case Action::PackStatus: pack_control(hh_, s); return;
    case Action::CardInsert: card_control(hh_, true); return;
    case Action::CardRemove: card_control(hh_, false); return;
    case Action::Suspend:
      note_user_suspend();
      monitor_button(hh_, true);
      return;
    case Action::Wake: monitor_button(hh_, false); return;
    case Action::SuspendInRefresh: refresh_watches_.push_back(hh_.now() + kRefreshWatch); return;
    case Action::Page: hh_.set_page_field(s.offset, s.width, static_cast<uint32_t>(static_cast<int64_t>(s.number))); return;
    case Action::Ioctl:
    case Action::Read:
    case Action::Write:
    case Action::SdPowerOn:
    case Action::SdPowerOff: s.when == Condition::Always ? client_call(s) : conditional_call(s); return;
    case Action::Clients: {
      StatusQueryWatch watch = status_query_watch ? status_query_watch : status_check(s);
      Nanos awake = awake_time();
      for (const BurstThread& t : start_client_burst(hh_, static_cast<uint64_t>(s.number), watch)) {
        bursts_.push_back({t, &s, awake, hh_.brownouts(), false});
      }
      return;
    }
    case Action::Request: request(s); return;
    case Action::FaultByteStallAfter: hh_.one_wire().stall_bytes(static_cast<uint64_t>(s.number)); return;
    case Action::OneWireClock: hh_.one_wire().set_input_clock_hz(static_cast<int64_t>(s.number)); return;
    case Action::FaultRegistry:
    case Action::FaultWait:
    case Action::FaultService: kernel_fault(s); return;
    case Action::AdcIdeal:
    case Action::SspIdeal:
    case Action::FaultResetHang:
    case Action::FaultByteStall:
    case Action::FaultMonitorVanish: bus_control(hh_, s); return;
    case Action::Adapter:
    case Action::TemperatureRamp:
    case Action::BatteryAge:
    case Action::Brownout:
    case Action::ChargerThermistorOn:
    case Action::ChargerThermistorOff: power_control(hh_, s); return;
    case Action::BatterySerial: part_control(hh_, s); return;
    case Action::Expect:
    case Action::End:
    case Action::ShowPage: return;
  }
}

// A program's call on a running system: one that the system's sleep froze,
// or a loss of power ended, failed no caller that could still see it; a
// status query that reports success returns the attached pack's status.
void World::conditional_call(const Statement& s) {
  uint64_t brownouts = 0;
  if constexpr (HasPowerWorld<H>) brownouts = hh_.brownouts();
  try {
    if (s.action == Action::Ioctl && s.number == 0) {
      // A program relies on its status query as a burst's does.
      auto after = status_check(s)();
      client_call(s);
      after(results_.ioctl_result, static_cast<DWORD>(results_.ioctl_returned), results_.ioctl_out, 4);
    } else {
      client_call(s);
    }
  } catch (const std::runtime_error&) {
    if constexpr (HasPowerWorld<H>) {
      if (hh_.brownouts() != brownouts) return;
    }
    if (is_suspended(hh_)) return;
    throw;
  }
}

// A status query that reports success returns what the pack holds: a pack
// attached through the whole call, its status unchanged, and the handheld's
// power kept.
StatusQueryWatch World::status_check(const Statement& s) {
  const Statement* where = &s;
  return [this, where] {
    const vh::OptionPack& pack = hh_.option_pack();
    bool attached = pack.attached();
    auto status = pack.status();
    uint64_t brownouts = hh_.brownouts();
    return [this, where, attached, status, brownouts](BOOL result, DWORD returned, const BYTE* out, DWORD out_size) {
      const vh::OptionPack& now = hh_.option_pack();
      if (!result || returned != 4 || out_size < 4 || out == nullptr) return;
      if (!attached || !now.attached() || status != now.status() || brownouts != hh_.brownouts()) return;
      if (std::equal(status.begin(), status.end(), out)) return;
      char what[160];
      std::snprintf(what, sizeof what,
                    "a status query returned TRUE with %02X %02X %02X %02X, the pack holds %02X %02X %02X %02X",
                    out[0], out[1], out[2], out[3], status[0], status[1], status[2], status[3]);
      failures_.push_back({where, what});
    };
  };
}

Nanos World::awake_time() {
  Nanos now = hh_.now();
  if (was_awake_ && now > awake_counted_to_) awake_ += now - awake_counted_to_;
  awake_counted_to_ = now;
  was_awake_ = hh_.powered() && !is_suspended(hh_);
  return awake_;
}

void World::observe_point() {
  constexpr Nanos kClientLimit = vh::minutes(10);
  Nanos awake = awake_time();
  for (Burst& b : bursts_) {
    if (b.reported || *b.thread.done || hh_.brownouts() != b.brownouts_at_start) continue;
    if (awake - b.awake_at_start < kClientLimit) continue;
    b.reported = true;
    failures_.push_back({b.s, "a client thread of the burst has not returned after 10m of awake time"});
  }
  // What has returned, been told or lost its power has nothing left to judge:
  // the list stays as short as the threads still running.
  std::erase_if(bursts_, [this](const Burst& b) {
    return b.reported || *b.thread.done || hh_.brownouts() != b.brownouts_at_start;
  });
}

// Another component asks the driver for work: it sets its request bits in
// EventFlags and signals "BATTINT", on a handle of its own.
void World::request(const Statement& s) {
  constexpr uint32_t kEventFlags = 0x3D3, kRequestBits = 0x07;
  auto& objects = hh_.kernel().objects;
  if (battint_handle_ == 0) battint_handle_ = objects.create_event(u"BATTINT", false, false);
  hh_.set_page_field(kEventFlags, 1, hh_.page_byte(kEventFlags) | (static_cast<uint32_t>(s.number) & kRequestBits));
  objects.set_event(battint_handle_);
}

// The kernel's own failures: a registry call, the next wait, a service the
// driver starts with.
void World::kernel_fault(const Statement& s) {
  auto& k = hh_.kernel();
  int nth = static_cast<int>(s.number);
  if (s.action == Action::FaultWait) {
    // A wait on an event never reports abandonment on this system: only a
    // failed wait is a fault the kernel can have.
    k.objects.inject_wait_result(WAIT_FAILED);
  } else if (s.action == Action::FaultRegistry) {
    static const std::map<std::string, vh::Registry::Op> kOps = {{"create", vh::Registry::Op::CreateKey},
                                                                  {"open", vh::Registry::Op::OpenKey},
                                                                  {"set", vh::Registry::Op::SetValue},
                                                                  {"query", vh::Registry::Op::QueryValue},
                                                                  {"delete", vh::Registry::Op::DeleteValue}};
    k.registry.fail_nth(kOps.at(s.name), nth);
  } else {
    static const std::map<std::string, vh::Service> kServices = {
        {"VirtualAlloc", vh::Service::VirtualAlloc},
        {"VirtualCopy", vh::Service::VirtualCopy},
        {"InterruptInitialize", vh::Service::InterruptInitialize},
        {"CreateThread", vh::Service::CreateThread}};
    k.faults.fail_nth(kServices.at(s.name), nth);
  }
}

void World::client_call(const Statement& s) {
  // Each call runs on a fresh client thread, as a program that opened the
  // device would make it, and runs to completion in device time. The thread
  // owns everything it touches (captured by value, its results returned), so
  // a call that times out and finishes later writes nowhere outside it.
  ClientResults& r = results_;
  switch (s.action) {
    case Action::Ioctl: {
      DWORD code = static_cast<DWORD>(static_cast<int64_t>(s.number));
      BYTE in_byte = static_cast<BYTE>(s.byte);
      bool has_in = s.has_byte;
      ClientResults got = hh_.call([code, in_byte, has_in] {
        ClientResults out_r;
        BYTE in = in_byte;
        DWORD ctx = SPI_Open(1, 0, 0);
        BYTE out[4] = {0, 0, 0, 0};
        DWORD returned = 0xFFFFFFFFu;
        SetLastError(0);
        BOOL result = SPI_IOControl(ctx, code, has_in ? &in : nullptr, has_in ? 1 : 0, out, 4, &returned);
        out_r.ioctl_error = GetLastError();
        out_r.ioctl_result = static_cast<int32_t>(result);
        out_r.ioctl_returned = static_cast<int32_t>(returned);
        for (int i = 0; i < 4; ++i) out_r.ioctl_out[i] = out[i];
        SPI_Close(ctx);
        return out_r;
      });
      r.ioctl_error = got.ioctl_error;
      r.ioctl_result = got.ioctl_result;
      r.ioctl_returned = got.ioctl_returned;
      for (int i = 0; i < 4; ++i) r.ioctl_out[i] = got.ioctl_out[i];
      return;
    }
    case Action::Read: {
      std::pair<int32_t, uint8_t> got = hh_.call([] {
        DWORD ctx = SPI_Open(1, 0, 0);
        BYTE b = 0;
        auto result = static_cast<int32_t>(SPI_Read(ctx, &b, 1));
        SPI_Close(ctx);
        return std::pair<int32_t, uint8_t>(result, b);
      });
      r.read_result = got.first;
      r.read_byte = got.second;
      return;
    }
    case Action::Write: {
      BYTE byte = static_cast<BYTE>(s.byte);
      r.write_result = hh_.call([byte] {
        BYTE b = byte;
        DWORD ctx = SPI_Open(1, 0, 0);
        auto result = static_cast<int32_t>(SPI_Write(ctx, &b, 1));
        SPI_Close(ctx);
        return result;
      });
      return;
    }
    case Action::SdPowerOn:
    case Action::SdPowerOff: {
      DWORD on = s.action == Action::SdPowerOn ? 1 : 0;
      hh_.call([on] { SetSDMMCPower(on); });
      return;
    }
    default: return;
  }
}

double World::read(const Observable& o) {
  switch (o.kind) {
    case ObsKind::PageField:
      if (o.width == 1) return hh_.page_byte(o.offset);
      return hh_.page_int32(o.offset);
    case ObsKind::Gpio: return hh_.gpio().level(o.index) ? 1 : 0;
    case ObsKind::Wireless: return (hh_.cpn_gpio().peek(vh::CpnGpio::kWireless) & 0x8u) ? 1 : 0;
    case ObsKind::Event: {
      // Counted by name: the driver may open, signal and close an event.
      auto h = hh_.kernel().objects.history(std::u16string(o.event.begin(), o.event.end()));
      return static_cast<double>(h.sets + h.pulses);
    }
    case ObsKind::IoctlResult: return results_.ioctl_result;
    case ObsKind::IoctlError: return results_.ioctl_error;
    case ObsKind::IoctlReturned: return results_.ioctl_returned;
    case ObsKind::IoctlOut: return results_.ioctl_out[o.index];
    case ObsKind::ReadResult: return results_.read_result;
    case ObsKind::ReadByte: return results_.read_byte;
    case ObsKind::WriteResult: return results_.write_result;
    case ObsKind::ChargeCycleActive: return g_Driver.ChargeCycleActive;
    case ObsKind::PowerCalls: return static_cast<double>(hh_.power().handler_calls_not_allowed());
    case ObsKind::SuspendForced: return suspend_forced();
    default: return read_modelled(hh_, o, eeprom_copies_at_start_);
  }
}

std::vector<World::Column> World::plan(const std::vector<Observable>& columns) const {
  std::vector<Column> out;
  out.reserve(columns.size());
  for (const Observable& o : columns) {
    Column c;
    c.observable = &o;
    if (missing(o)) {
      c.how = Column::How::Unavailable;
    } else if (o.kind == ObsKind::PageField && (o.width == 1 || o.width == 4) &&
               o.offset <= vh::SharedPage::kSize - static_cast<uint32_t>(o.width)) {
      c.how = o.width == 1 ? Column::How::PageByte : Column::How::PageInt32;
      c.field = hh_.page().bytes().data() + o.offset;
    }
    out.push_back(c);
  }
  return out;
}

void World::read_row(const std::vector<Column>& plan, double* out) {
  for (const Column& c : plan) {
    switch (c.how) {
      case Column::How::PageByte: *out++ = *c.field; break;
      case Column::How::PageInt32: {
        const uint8_t* b = c.field;
        uint32_t v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        *out++ = static_cast<int32_t>(v);
        break;
      }
      case Column::How::Unavailable: *out++ = std::numeric_limits<double>::quiet_NaN(); break;
      case Column::How::Read: *out++ = read(*c.observable); break;
    }
  }
}

std::string World::show(const Observable& o, double v) {
  char buf[kShownMax];
  return std::string(buf, write_shown(buf, o, v));
}

char* World::write_decimal(char* p, double v) { return write_fixed(p, v, 3, kShownMax); }

char* World::write_shown(char* p, const Observable& o, double v) {
  auto word = [p](std::string_view w) { return std::copy(w.begin(), w.end(), p); };
  if (o.is_led()) return word(led_state_name(static_cast<LedState>(static_cast<int>(v))));
  if (o.is_charger_phase()) return word(charger_phase_name(static_cast<ChargerPhase>(static_cast<int>(v))));
  // An integer without a fraction (NaN and the infinite fail the first test).
  if (std::fabs(v) < 1e15 && static_cast<double>(static_cast<long long>(v)) == v) {
    return std::to_chars(p, p + kShownMax, static_cast<long long>(v)).ptr;
  }
  return write_decimal(p, v);
}

}  // namespace battsim
