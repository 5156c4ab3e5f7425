/*
 * Judges whether an EEPROM image can follow from the last accepted one. reset sets the starting
 * point, and world_wrote and published widen what is allowed, so they have to come before the
 * check that meets their effect. An image that passes check becomes the new base, while a refused
 * one leaves the base as it was.
 */
#include "sim/fuzz/eeprom_oracle.h"

#include <algorithm>
#include <cstdio>

namespace battsim::fuzz {

namespace {
// These are offsets into the image, not addresses: 0x27 becomes 7.
constexpr int kCurveFirst = 0x20 - EepromOracle::kBase, kCycles = 0x26 - EepromOracle::kBase,
              kRecordHigh = 0x27 - EepromOracle::kBase, kRecordLow = 0x28 - EepromOracle::kBase,
              kUntouchedFrom = 0x29 - EepromOracle::kBase;
constexpr int kMaxAgeingSteps = 8;

// The high byte comes first: 0x01 0x2C is 300, which stands for 6000 mAh.
uint16_t record_of(const EepromOracle::Image& image) {
  return static_cast<uint16_t>(image[kRecordHigh] << 8 | image[kRecordLow]);
}
}  // namespace

void EepromOracle::reset(const Image& image) {
  base_ = image;
  curves_ = {curve_of(image)};
  records_ = {record_of(image)};
  record_damaged_ = false;
}

void EepromOracle::world_wrote(uint8_t address, uint8_t byte) {
  // Addresses outside the image are ignored.
  if (address < kBase || address >= kBase + base_.size()) return;
  base_[address - kBase] = byte;
  if (address == kBase + kRecordHigh || address == kBase + kRecordLow) record_damaged_ = true;
  curves_.push_back(curve_of(base_));
  records_.insert(record_of(base_));
}

void EepromOracle::published(int32_t lifetime_discharge_mah) {
  // The record keeps 16 bits and wraps: 1310740 mAh is 65537 units, stored as 1.
  records_.insert(static_cast<uint16_t>(static_cast<uint32_t>(lifetime_discharge_mah / 20) & 0xFFFFu));
}

// The curve as the capacity model reads it: the point at 0 degC, then the
// differences to the next points, each point no more than a cell can hold
// (the largest design capacity the EEPROM can state, 255 x 10 mAh): a
// damaged point ages from there.
EepromOracle::Curve EepromOracle::curve_of(const Image& b) {
  constexpr int32_t kMostACellHolds = 2550;
  Curve c;
  c[0] = std::min(kMostACellHolds, b[kCurveFirst] * 256 + b[kCurveFirst + 1]);
  // Bytes 07 D0 32 give 2000 for the first point and 2050 for the second.
  for (int i = 1; i < 5; ++i) c[i] = std::min(kMostACellHolds, c[i - 1] + b[kCurveFirst + i + 1]);
  return c;
}

bool EepromOracle::curve_bytes_match(const Curve& c, const Image& b) {
  if (b[kCurveFirst] != ((c[0] >> 8) & 0xFF) || b[kCurveFirst + 1] != (c[0] & 0xFF)) return false;
  for (int i = 1; i < 5; ++i) {
    if (b[kCurveFirst + i + 1] != ((c[i] - c[i - 1]) & 0xFF)) return false;
  }
  return true;
}

std::optional<std::string> EepromOracle::check(const Image& now) {
  char buf[200];
  for (size_t i = kUntouchedFrom; i < now.size(); ++i) {
    if (now[i] != base_[i]) {
      std::snprintf(buf, sizeof buf, "EEPROM 0x%02X holds 0x%02X, programmed 0x%02X: the driver writes nothing there",
                    static_cast<unsigned>(kBase + i), now[i], base_[i]);
      return std::string(buf);
    }
  }
  uint16_t record = record_of(now);
  // A record the driver may have written ends the tolerance for mixed bytes, so from then on an
  // unknown value counts as a violation again.
  if (records_.count(record)) record_damaged_ = false;
  if (record != record_of(base_) && !records_.count(record) && !record_damaged_) {
    std::snprintf(buf, sizeof buf,
                  "EEPROM discharge record 0x27-0x28 holds %u (x20 mAh), a lifetime discharge the driver never had",
                  static_cast<unsigned>(record));
    return std::string(buf);
  }
  bool curve_changed = false;
  // The cycle count is included, so a change to it passes only beside a curve that an ageing step
  // explains.
  for (int i = kCurveFirst; i <= kCycles; ++i) curve_changed = curve_changed || now[i] != base_[i];
  if (curve_changed) {
    // An ageing step lowers every point by 0.6 %, from whichever curve the
    // driver loaded, perhaps more than once before one reached the EEPROM.
    bool aged = false;
    for (Curve c : curves_) {
      for (int step = 1; step <= kMaxAgeingSteps && !aged; ++step) {
        // The copy ages further with each round, and the division truncates each time: 2000
        // becomes 1988, then 1976. Repeating the step keeps the rounding that a single combined
        // factor would lose.
        for (int32_t& p : c) p = (p * 994) / 1000;
        aged = curve_bytes_match(c, now);
      }
      if (aged) break;
    }
    if (!aged) {
      std::snprintf(buf, sizeof buf,
                    "EEPROM capacity curve 0x20-0x25 holds %02X %02X %02X %02X %02X %02X, not an ageing step of "
                    "%02X %02X %02X %02X %02X %02X",
                    now[0], now[1], now[2], now[3], now[4], now[5], base_[0], base_[1], base_[2], base_[3], base_[4],
                    base_[5]);
      return std::string(buf);
    }
    // The driver may age this curve next, so it joins the possible starting points.
    curves_.push_back(curve_of(now));
  }
  base_ = now;
  records_.insert(record);
  return std::nullopt;
}

}  // namespace battsim::fuzz
