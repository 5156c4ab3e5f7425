#include "sim/observables.h"

#include <cctype>

#include "platform/page_fields.h"

namespace battsim {

namespace {

struct Simple {
  std::string_view name;
  ObsKind kind;
  int index;
  std::string_view description;
};

constexpr Simple kSimple[] = {
    {"led1", ObsKind::Led, 1, "notification LED 1 (the charge LED): off, on, fast, slow, blink, unset"},
    {"led2", ObsKind::Led, 2, "notification LED 2: off, on, fast, slow, blink, unset"},
    {"led3", ObsKind::Led, 3, "notification LED 3: off, on, fast, slow, blink, unset"},
    {"wireless", ObsKind::Wireless, 0, "the wireless power line, 0 or 1"},
    {"suspended", ObsKind::Suspended, 0, "1 while the system is suspended"},
    {"suspends", ObsKind::Suspends, 0, "how many suspends so far"},
    {"power.calls", ObsKind::PowerCalls, 0, "services the driver's power handlers called so far, SetInterruptEvent aside"},
    {"sd.loaded", ObsKind::SdLoaded, 0, "1 while the SD/MMC block driver is loaded"},
    {"sd.loads", ObsKind::SdLoads, 0, "how many times the SD/MMC block driver was loaded"},
    {"soc", ObsKind::Soc, 0, "the cell's true state of charge, percent of its capacity (decimal; below 0 deep-discharged)"},
    {"cell.usable_soc", ObsKind::CellUsableSoc, 0,
     "the cell's true charge as a percent of what it can give at its present temperature and rate (decimal): what "
     "BatteryPercent estimates; soc is of the capacity at 25 degC"},
    {"cell.mv", ObsKind::CellMv, 0, "the cell's true terminal voltage, mV"},
    {"eeprom.copies", ObsKind::EepromCopies, 0, "EEPROM programming cycles of the battery monitor since the run began"},
    {"ssp.early", ObsKind::SspEarly, 0, "loads of the option-pack port's receive FIFO before their frame had shifted in, so far"},
    {"ioctl.result", ObsKind::IoctlResult, 0, "the last ioctl's return value"},
    {"ioctl.error", ObsKind::IoctlError, 0, "the last error after the last ioctl"},
    {"ioctl.returned", ObsKind::IoctlReturned, 0, "bytes returned by the last ioctl, -1 if not written"},
    {"ioctl.out0", ObsKind::IoctlOut, 0, "byte 0 of the last ioctl's output buffer"},
    {"ioctl.out1", ObsKind::IoctlOut, 1, "byte 1 of the last ioctl's output buffer"},
    {"ioctl.out2", ObsKind::IoctlOut, 2, "byte 2 of the last ioctl's output buffer"},
    {"ioctl.out3", ObsKind::IoctlOut, 3, "byte 3 of the last ioctl's output buffer"},
    {"read.result", ObsKind::ReadResult, 0, "the last read's return value"},
    {"read.byte", ObsKind::ReadByte, 0, "the byte the last read returned"},
    {"write.result", ObsKind::WriteResult, 0, "the last write's return value"},
    {"brownouts", ObsKind::Brownouts, 0, "losses of power so far (the battery's voltage under load fell below the brown-out voltage)"},
    {"boots", ObsKind::Boots, 0, "boots so far, the power-on of the run included"},
    {"cell.capacity", ObsKind::CellCapacity, 0, "the cell's full capacity now at 25 degC, mAh (decimal): the rated one less its ageing"},
    {"cell.cycles", ObsKind::CellCycles, 0, "the cell's equivalent full cycles (decimal)"},
    {"cell.ma", ObsKind::CellMa, 0, "the cell's true current, mA (decimal), positive into the cell"},
    {"supply.ma", ObsKind::SupplyMa, 0, "current drawn from the external supply (adapter or pack), mA (decimal)"},
    {"charger.phase", ObsKind::ChargerPhase, 0, "what the charger does: off, pre, cc, cv, done (compare with == or !=)"},
    {"cell.temp", ObsKind::CellTemp, 0, "the cell's true temperature, degC (decimal)"},
    {"ac", ObsKind::Adapter, 0, "1 while the adapter is plugged in (the world's; the driver's view is AcOnline)"},
    {"powered", ObsKind::Powered, 0, "1 while the handheld has power (0 from a brown-out to the next boot)"},
    {"sd.card", ObsKind::CardPresent, 0, "1 while a card is in the SD slot"},
    {"suspend.forced", ObsKind::SuspendForced, 0,
     "1 while the system sleeps because the driver asked for it (VK_OFF: critical charge, temperature), "
     "not by the power button"},
};

bool all_digits(std::string_view s) {
  if (s.empty() || s.size() > 3) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::optional<LedState> parse_led_state(std::string_view w) {
  if (w == "unset") return LedState::Unset;
  if (w == "off") return LedState::Off;
  if (w == "on") return LedState::On;
  if (w == "fast") return LedState::Fast;
  if (w == "slow") return LedState::Slow;
  if (w == "blink") return LedState::Blink;
  return std::nullopt;
}

std::string_view led_state_name(LedState s) {
  switch (s) {
    case LedState::Unset: return "unset";
    case LedState::Off: return "off";
    case LedState::On: return "on";
    case LedState::Fast: return "fast";
    case LedState::Slow: return "slow";
    case LedState::Blink: return "blink";
  }
  return "unset";
}

std::optional<ChargerPhase> parse_charger_phase(std::string_view w) {
  if (w == "off") return ChargerPhase::Off;
  if (w == "pre") return ChargerPhase::Pre;
  if (w == "cc") return ChargerPhase::Cc;
  if (w == "cv") return ChargerPhase::Cv;
  if (w == "done") return ChargerPhase::Done;
  return std::nullopt;
}

std::string_view charger_phase_name(ChargerPhase p) {
  switch (p) {
    case ChargerPhase::Off: return "off";
    case ChargerPhase::Pre: return "pre";
    case ChargerPhase::Cc: return "cc";
    case ChargerPhase::Cv: return "cv";
    case ChargerPhase::Done: return "done";
  }
  return "off";
}

std::optional<Observable> find_observable(std::string_view name) {
  Observable o;
  o.name = std::string(name);
  if (auto f = vh::find_page_field(name)) {
    o.kind = ObsKind::PageField;
    o.offset = f->offset;
    o.width = f->width;
    return o;
  }
  for (const auto& s : kSimple) {
    if (s.name == name) {
      o.kind = s.kind;
      o.index = s.index;
      return o;
    }
  }
  if (name.starts_with("gpio") && all_digits(name.substr(4))) {
    int pin = std::stoi(std::string(name.substr(4)));
    if (pin > 84 || (name.size() > 5 && name[4] == '0')) return std::nullopt;
    o.kind = ObsKind::Gpio;
    o.index = pin;
    return o;
  }
  if (name.starts_with("event.") && name.size() > 6) {
    o.kind = ObsKind::Event;
    o.event = std::string(name.substr(6));
    return o;
  }
  return std::nullopt;
}

bool is_decimal(ObsKind kind) {
  switch (kind) {
    case ObsKind::Soc:
    case ObsKind::CellUsableSoc:
    case ObsKind::CellMv:
    case ObsKind::CellCapacity:
    case ObsKind::CellCycles:
    case ObsKind::CellMa:
    case ObsKind::SupplyMa: return true;
    default: return false;
  }
}

namespace {

struct Unit {
  std::string_view name, unit;
  double scale;
};

// The units of the page's fields and of the world's quantities; what is not
// here is a flag, a count or a code.
constexpr Unit kUnits[] = {
    {"BatteryChargeAboveEmpty", "mAh", 1}, {"BatteryFullCapacity", "mAh", 1}, {"BatteryEmptyThreshold", "mAh", 1},
    {"BatteryCurrent", "mA", 1},           {"BatteryPercent", "%", 1},        {"BatteryVoltage", "mV", 1},
    {"BatteryTemperature", "degC", 0.1},   {"RemainingCharge", "mAh", 1},     {"BatteryEmptyCapacity", "mAh", 1},
    {"BatteryActiveEmptyCapacity", "mAh", 1}, {"BatterySenseScale", "mOhm", 0.25}, {"RemainingEnergy", "J", 1},
    {"BatteryLifetimeDischarge", "mAh", 1}, {"BatteryRoomTempCapacity", "mAh", 1}, {"BatteryCycleCount", "cycles", 1},
    {"BatteryDesignCapacity", "mAh", 1},   {"ReserveLevel", "mAh", 48},      {"soc", "%", 1},
    {"cell.mv", "mV", 1},                  {"cell.capacity", "mAh", 1},       {"cell.usable_soc", "%", 1},       {"cell.cycles", "cycles", 1},
    {"cell.ma", "mA", 1},                  {"supply.ma", "mA", 1},
};

FieldHelp described(std::string name, std::string description, ObsKind kind) {
  FieldHelp h{std::move(name), std::move(description), "", 1, "integer"};
  for (const auto& u : kUnits) {
    if (u.name == h.name) h.unit = u.unit, h.scale = u.scale;
  }
  switch (kind) {
    case ObsKind::Led: h.type = "led state"; break;
    case ObsKind::ChargerPhase: h.type = "charger phase"; break;
    default:
      if (is_decimal(kind)) h.type = "decimal";
      break;
  }
  return h;
}

}  // namespace

std::vector<FieldHelp> all_observables_help() {
  std::vector<FieldHelp> out;
  for (const auto& f : vh::kPageFields) {
    out.push_back(described(std::string(f.name), "page: " + std::string(f.description) +
                                                     (f.width == 1 ? " (byte)" : " (32-bit, signed)"),
                            ObsKind::PageField));
  }
  for (const auto& s : kSimple) out.push_back(described(std::string(s.name), std::string(s.description), s.kind));
  out.push_back(described("gpioN", "processor GPIO N's output level, 0 or 1 (N = 0..84; gpio65 is the charger enable)",
                          ObsKind::Gpio));
  out.push_back(described("event.NAME", "how many times the named event was set or pulsed so far (e.g. event.PwrActiveEvent)",
                          ObsKind::Event));
  return out;
}

}  // namespace battsim
