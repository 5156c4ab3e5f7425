// The battery monitor's converters as the chip has them: quantisation noise
// drawn from the run's seed, an offset and a gain error on the current that
// the counter integrates, and unused low bits that are not always 0.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "platform/handheld.h"

namespace vh {
namespace {

WorldConfig Seeded(uint64_t seed, bool ideal = false) {
  WorldConfig c;
  c.seed = seed;
  c.adc_ideal = ideal;
  return c;
}

struct Readings {
  std::vector<int16_t> voltage, current, temperature;
};

// One reading of each register per conversion period, over `n` periods.
Readings Sample(Handheld& hh, int n) {
  Readings r;
  Ds2760& m = hh.battery_monitor();
  for (int i = 0; i < n; ++i) {
    r.voltage.push_back(m.voltage_register());
    r.current.push_back(m.current_register());
    r.temperature.push_back(m.temperature_register());
    hh.run_for(Ds2760::kTemperatureConversion);
  }
  return r;
}

class ConvertersTest : public ::testing::Test {
 protected:
  static void SetUpWorld(Handheld& hh) {
    hh.set_battery_soc(60, true);
    hh.set_battery_temperature_c(25.06);
    hh.set_load_ma(300);
  }
  // A run of its own (one virtual handheld at a time) under a discharge.
  static Readings Run(WorldConfig config, int n) {
    Handheld hh(config);
    SetUpWorld(hh);
    return Sample(hh, n);
  }
};

TEST_F(ConvertersTest, TheSeedDecidesTheNoise) {
  Readings ra = Run(Seeded(7), 50), rb = Run(Seeded(7), 50), rc = Run(Seeded(8), 50);
  EXPECT_EQ(ra.voltage, rb.voltage);
  EXPECT_EQ(ra.current, rb.current);
  EXPECT_EQ(ra.temperature, rb.temperature);
  EXPECT_NE(ra.voltage, rc.voltage);
  EXPECT_NE(ra.current, rc.current);
  EXPECT_NE(ra.temperature, rc.temperature);
}

TEST_F(ConvertersTest, NoiseStaysWithinAUnitAndUnusedBitsAreNotAlwaysZero) {
  Readings rn = Run(Seeded(3), 200), ri = Run(Seeded(3, true), 200);
  const struct {
    const char* name;
    const std::vector<int16_t>& noisy;
    const std::vector<int16_t>& ideal;
    int shift;
    double expected_offset;  // units the noisy converter reads above the ideal one
  } cases[] = {
      {"voltage", rn.voltage, ri.voltage, 5, 0.0},
      // -300 mA x 1.005 and one unit of offset: -482.4 units against -480.
      {"current", rn.current, ri.current, 3, -1.4},
      {"temperature", rn.temperature, ri.temperature, 5, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<int> codes, low_bits;
    double mean_difference = 0;
    for (size_t i = 0; i < c.noisy.size(); ++i) {
      int n = c.noisy[i] >> c.shift, id = c.ideal[i] >> c.shift;
      EXPECT_EQ(c.ideal[i] & ((1 << c.shift) - 1), 0) << "ideal: unused bits 0";
      low_bits.insert(c.noisy[i] & ((1 << c.shift) - 1));
      codes.insert(n);
      mean_difference += n - id;
      // The voltage drifts down as the cell discharges: compare within a step.
      EXPECT_LE(std::abs(n - id - c.expected_offset), 2.5) << i;
    }
    mean_difference /= static_cast<double>(c.noisy.size());
    EXPECT_GE(codes.size(), 2u) << "a steady input reads more than one code";
    EXPECT_GT(low_bits.size(), 4u) << "unused bits carry the converter's leftovers";
    EXPECT_NEAR(mean_difference, c.expected_offset, 0.6);
  }
}

TEST_F(ConvertersTest, AReadingHoldsForItsConversionPeriod) {
  Handheld hh(Seeded(11));
  SetUpWorld(hh);
  hh.set_load_ma(0);
  Ds2760& m = hh.battery_monitor();
  hh.run_for(millis(1));
  int16_t first = m.current_register();
  hh.run_for(millis(80));
  EXPECT_EQ(m.current_register(), first) << "still the same 88 ms conversion";
}

TEST_F(ConvertersTest, TheCounterIntegratesTheOffsetAndTheGainError) {
  {
    Handheld exact(Seeded(5, true));
    exact.set_battery_soc(50, true);
    int16_t start = exact.battery_monitor().acr_register();
    exact.run_for(hours(10));
    EXPECT_EQ(exact.battery_monitor().acr_register(), start);
  }
  Handheld hh(Seeded(5));
  hh.set_battery_soc(50, true);
  int16_t start = hh.battery_monitor().acr_register();
  // No current for ten hours: the offset alone, 0.625 mA, counts 6.25 mAh.
  hh.run_for(hours(10));
  EXPECT_EQ(hh.battery_monitor().acr_register() - start, 25);
  // 400 mA out for an hour: 1600 units, 0.5 % more, less the offset's 2.5.
  int16_t before = hh.battery_monitor().acr_register();
  hh.set_load_ma(400);
  hh.run_for(hours(1));
  EXPECT_NEAR(hh.battery_monitor().acr_register() - before, -1608 + 2.5, 1.0);
  // The offset bias in EEPROM 0x33 cancels the offset, as a pack's
  // calibration would set it.
  hh.set_load_ma(0);
  hh.load_battery_eeprom(Ds2760::kCurrentOffsetBias, {0x01});
  before = hh.battery_monitor().acr_register();
  hh.run_for(hours(10));
  EXPECT_EQ(hh.battery_monitor().acr_register(), before);
}

TEST_F(ConvertersTest, IdealConvertersAreExact) {
  Handheld hh(Seeded(9, true));
  EXPECT_EQ(hh.battery_monitor().converters(), Ds2760::Converters::ideal());
  hh.set_battery_soc(50, true);
  hh.set_battery_temperature_c(-0.5);
  EXPECT_EQ(static_cast<uint16_t>(hh.battery_monitor().temperature_register()), 0xFF80);
  hh.cell().set_current_ma(900);
  EXPECT_EQ(hh.battery_monitor().current_register(), 1440 * 8);
  // Nonsense figures are refused.
  Ds2760::Converters bad;
  bad.voltage_noise_units = NAN;
  EXPECT_FALSE(hh.battery_monitor().set_converters(bad));
  bad = {};
  bad.current_noise_units = -1;
  EXPECT_FALSE(hh.battery_monitor().set_converters(bad));
  EXPECT_EQ(hh.battery_monitor().converters(), Ds2760::Converters::ideal());
  // Back to the chip's converters at run time.
  EXPECT_TRUE(hh.battery_monitor().set_converters(Ds2760::Converters{}));
  EXPECT_NE(hh.battery_monitor().converters(), Ds2760::Converters::ideal());
}

}  // namespace
}  // namespace vh
