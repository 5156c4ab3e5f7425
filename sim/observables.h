// The names a scenario can observe (expect, the trace, --fields) and how each
// one is read. Reading goes through the World; this file only knows names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace battsim {

enum class ObsKind {
  PageField,     // a shared-page field
  Gpio,          // processor GPIO output level
  Wireless,      // the wireless power line
  Led,           // notification LED 1..3, read as an LedState
  Suspended,
  Suspends,
  SdLoaded,
  SdLoads,
  Event,         // sets + pulses of a named event
  Soc,           // the cell's true state of charge
  CellMv,        // the cell's true terminal voltage
  EepromCopies,  // EEPROM programming cycles since the run began
  IoctlResult,
  IoctlError,
  IoctlReturned,
  IoctlOut,      // index 0..3
  ReadResult,
  ReadByte,
  WriteResult,
  ChargeCycleActive,  // the driver's charge-cycle flag (summary only)
  SspEarly,      // loads of the SSP receive FIFO before their frame was in
  PowerCalls,         // services the power handlers called, SetInterruptEvent aside
  Brownouts,
  Boots,
  CellCapacity,  // full capacity now at 25 degC, mAh
  CellCycles,    // equivalent full cycles
  CellMa,        // the cell's true current, + into the cell
  SupplyMa,      // drawn from the external supply
  ChargerPhase,  // read as a ChargerPhase
  CellTemp,      // the cell's true temperature, degC
  Powered,       // 1 while the handheld has power
  CardPresent,   // 1 while a card is in the SD slot
  SuspendForced, // 1 while asleep by the driver's own VK_OFF, not the power button
  Adapter,       // 1 while the adapter is plugged in
  CellUsableSoc, // the cell's charge as a percent of what it can give at its temperature now
};

// What the charger is doing, as the scenario words name it.
enum class ChargerPhase { Off = 0, Pre = 1, Cc = 2, Cv = 3, Done = 4 };
std::optional<ChargerPhase> parse_charger_phase(std::string_view word);
std::string_view charger_phase_name(ChargerPhase p);

// What an LED shows, as the scenario words name it.
enum class LedState { Unset = 0, Off = 1, On = 2, Fast = 3, Slow = 4, Blink = 5 };
std::optional<LedState> parse_led_state(std::string_view word);
std::string_view led_state_name(LedState s);

struct Observable {
  ObsKind kind = ObsKind::PageField;
  std::string name;
  uint32_t offset = 0;  // page field
  int width = 0;        // page field: 1 or 4
  int index = 0;        // gpio pin, LED number, ioctl output byte
  std::string event;    // event name
  bool is_led() const { return kind == ObsKind::Led; }
  bool is_charger_phase() const { return kind == ObsKind::ChargerPhase; }
  static Observable of(ObsKind k, std::string n = {}) {
    Observable o;
    o.kind = k;
    o.name = std::move(n);
    return o;
  }
};

// Whether the observable's values are written with decimals (a charge, a
// voltage, a current) rather than as whole numbers, states or flags.
bool is_decimal(ObsKind kind);

// Looks a name up; nullopt when no observable has that name.
std::optional<Observable> find_observable(std::string_view name);

// One line per observable (or family of them) for --fields.
struct FieldHelp {
  std::string name;
  std::string description;
  // What a value in the trace means: value x scale is so many `unit` (mV,
  // mAh, degC, %, ...); "" for flags, counts, codes and states.
  std::string unit;
  double scale = 1;
  std::string type;  // "integer", "decimal", "led state", "charger phase"
};
std::vector<FieldHelp> all_observables_help();

}  // namespace battsim
