// The shared page's fields by name, as the platform's other components and
// the simulator know them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vh {

// Describes where each named value sits in the shared page, so that code can reach a field by its
// name instead of by a bare offset. The table holds one entry per field with its byte offset, its
// width and a text on its unit or meaning, and the lookup walks it from the top, comparing names.
// Nothing here reads or writes the page itself: a caller takes the offset and width from the entry
// and does the access. Everything is constant, so there is no state to set up and no order of
// calls to keep.
struct PageField {
  std::string_view name;
  uint32_t offset;
  int width;  // bytes: 1 or 4
  std::string_view description;
};

// Offsets are in bytes and the fields are packed, so a four-byte field need not be aligned:
// FullChargeDetected takes one byte at 0xD0 and RemainingCharge follows at 0xD1 to 0xD4. An access
// must therefore cope with odd addresses. Names have to stay distinct, as a second entry of the
// same name would never be found.
inline constexpr PageField kPageFields[] = {
    {"AcOnline", 0x80, 4, "1 = external power present"},
    {"PackPowerOnline", 0x84, 4, "nonzero = the option pack supplies power"},
    {"BatteryChargeAboveEmpty", 0x88, 4, "mAh above the empty point"},
    {"BatteryFullCapacity", 0x8C, 4, "mAh, full capacity at the present temperature"},
    {"BatteryEmptyThreshold", 0x90, 4, "mAh at which the battery counts as empty"},
    {"BatteryCurrent", 0x94, 4, "mA, magnitude of the battery current"},
    {"PackSupplyActive", 0xA4, 4, "1 = an option pack of type 2 or 3 supplies power"},
    {"BatteryPercent", 0xA8, 4, "remaining charge, percent 0-100"},
    {"WirelessPowerEnable", 0xB4, 4, "nonzero = the wireless power line may be on"},
    {"ChargerEnabled", 0xB8, 4, "the requested charger state, 1 = on"},
    {"GaugeReloadRequest", 0xBC, 1, "1 = load the gauge parameters at the next poll"},
    {"BatteryAboveCritical", 0xBD, 1, "1 = above the cut-off thresholds"},
    {"OverTemperature", 0xBE, 1, "1 = temperature out of the charging range"},
    {"ChargeLedSteady", 0xBF, 1, "1 = the charge LED was last set steadily on"},
    {"BatteryVoltage", 0xC4, 4, "mV"},
    {"BatteryTemperature", 0xC8, 4, "tenths of a degree Celsius"},
    {"CriticalShutdown", 0xCC, 4, "1 = forced suspend for critical charge under way"},
    {"FullChargeDetected", 0xD0, 1, "1 = full charge detected"},
    {"RemainingCharge", 0xD1, 4, "mAh"},
    {"BatteryEmptyCapacity", 0xD5, 4, "mAh, never negative"},
    {"BatteryActiveEmptyCapacity", 0xD9, 4, "mAh"},
    {"BatterySenseScale", 0xDD, 4, "sense resistor, 0.25 mOhm units"},
    {"BatteryLearnMode", 0xE1, 1, "always 0"},
    {"RemainingEnergy", 0xE2, 4, "joules above the empty point"},
    {"BatteryLifetimeDischarge", 0xE6, 4, "mAh taken from the battery over its life"},
    {"BatteryRoomTempCapacity", 0xEA, 4, "mAh at 23 degC"},
    {"BatteryCycleCount", 0xEE, 4, "equivalent full cycles"},
    {"BatteryDesignCapacity", 0xF2, 4, "mAh"},
    {"WirelessBatteryOk", 0xF8, 1, "1 = battery good enough for the wireless module"},
    {"BatteryDischarging", 0xF9, 4, "1 = current flows out of the battery"},
    {"SdDeviceActive", 0x31A, 4, "1 = the SD/MMC block driver is loaded"},
    {"EventFlags", 0x3D3, 1, "work requests and refresh state (bits 0-2, 4, 5)"},
    {"PackEventCode", 0x3D9, 1, "option-pack event code to dispatch (0, 3, 4)"},
    {"PackControlFlag", 0x3DA, 1, "0 or 1, set by control code 14"},
    {"PackSignalsClear", 0x606, 1, "1 = companion status bits 4 and 5 both clear"},
    {"WakeSignalRequest", 0x60B, 1, "nonzero = signal interrupt 28 at the next resume"},
    {"PageSignature", 0x808, 4, "0xAAAAAAAA when the page content is valid"},
    {"OptionPackType", 0x80D, 1, "type code of the attached option pack"},
    {"ReserveLevel", 0x80E, 1, "0-5, steps of 48 mAh added to the empty threshold"},
};

// The name must match exactly, including upper and lower case; an unknown or empty name gives
// nullopt, which the caller has to test before it uses an offset.
inline std::optional<PageField> find_page_field(std::string_view name) {
  for (const auto& f : kPageFields) {
    // The entry is returned as a copy, but its text views still point at string literals, so they
    // stay valid for the whole run.
    if (f.name == name) return f;
  }
  return std::nullopt;
}

}  // namespace vh
