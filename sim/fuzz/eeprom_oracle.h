// What the battery monitor's EEPROM may hold, from what the driver means to
// write there and nothing else: the discharge record (0x27-0x28, the
// lifetime discharge in units of 20 mAh, as the driver publishes it), and
// the ageing step's bytes (0x20-0x26: the full-capacity curve lowered by
// 0.6 % per step, the cycle count); every other byte keeps what the battery
// was programmed with (or what the world later damaged it to).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace battsim::fuzz {

class EepromOracle {
 public:
  static constexpr uint8_t kBase = 0x20;
  using Image = std::array<uint8_t, 32>;  // 0x20-0x3F

  // The battery as programmed before the driver runs.
  void reset(const Image& image);
  // The world changed a byte itself (a damaged EEPROM): from now on it is
  // what the battery holds.
  void world_wrote(uint8_t address, uint8_t byte);
  // The driver published this lifetime discharge (mAh): a record of it may
  // appear in the EEPROM.
  void published(int32_t lifetime_discharge_mah);
  // Compares the EEPROM now with what may be there; a description of the
  // first byte that may not, or nothing. Accepted changes become the base.
  std::optional<std::string> check(const Image& now);

 private:
  using Curve = std::array<int32_t, 5>;
  static Curve curve_of(const Image& image);
  static bool curve_bytes_match(const Curve& c, const Image& image);

  Image base_{};
  std::vector<Curve> curves_;       // every curve the battery has held: the driver's may be any
  std::set<uint16_t> records_;      // discharge records the driver may write
  // The world damaged the record, perhaps in the middle of the driver's own
  // write of it: any mix is possible until the driver's next whole record.
  bool record_damaged_ = false;
};

}  // namespace battsim::fuzz
