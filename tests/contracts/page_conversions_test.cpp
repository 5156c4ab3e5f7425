// What a reader of the page finds for the battery monitor's registers at the
// boundaries of their units: every conversion truncates toward zero (a
// negative value too), the current's magnitude and direction come apart
// after the truncation, and a value a hair below the next unit stays below.
// The figures the gauge derives from them and from the pack's curves — the
// charge above the empty point, the energy, the capacities — truncate each of
// their divisions toward zero in the order the gauge forms them.
#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/contracts/contract_fixture.h"
#include "tests/support/case_name.h"

namespace vh::test {
namespace {

enum class Register { Voltage, Temperature, Current, Acr };

struct ConversionCase {
  const char* what;
  Register reg;
  int32_t units;   // the register's value in its own units
  uint32_t field;  // the page field a reader looks at
  int32_t expect;
  int32_t discharging;  // BatteryDischarging for a current case, else -1
};

const ConversionCase kConversions[] = {
    {"voltage, one unit (4.88 mV)", Register::Voltage, 1, At("BatteryVoltage"), 4, -1},
    {"voltage, 3 units (14.64 mV)", Register::Voltage, 3, At("BatteryVoltage"), 14, -1},
    {"voltage, 820 units (4001.6 mV)", Register::Voltage, 820, At("BatteryVoltage"), 4001, -1},
    {"voltage, 821 units (4006.48 mV)", Register::Voltage, 821, At("BatteryVoltage"), 4006, -1},
    {"voltage, the largest (4992.24 mV)", Register::Voltage, 1023, At("BatteryVoltage"), 4992, -1},
    {"temperature, 10.125 C", Register::Temperature, 81, At("BatteryTemperature"), 101, -1},
    {"temperature, 9.875 C", Register::Temperature, 79, At("BatteryTemperature"), 98, -1},
    {"temperature, 10.375 C", Register::Temperature, 83, At("BatteryTemperature"), 103, -1},
    {"temperature, -0.125 C", Register::Temperature, -1, At("BatteryTemperature"), -1, -1},
    {"temperature, -0.25 C", Register::Temperature, -2, At("BatteryTemperature"), -2, -1},
    {"temperature, -0.375 C", Register::Temperature, -3, At("BatteryTemperature"), -3, -1},
    {"current, 3 units in (1.875 mA)", Register::Current, 3, At("BatteryCurrent"), 1, 0},
    {"current, 3 units out (1.875 mA)", Register::Current, -3, At("BatteryCurrent"), 1, 1},
    {"current, 1 unit out (0.625 mA)", Register::Current, -1, At("BatteryCurrent"), 0, 0},
    {"current, 100 units out (62.5 mA)", Register::Current, -100, At("BatteryCurrent"), 62, 1},
    {"charge, 6401 units (1600.25 mAh)", Register::Acr, 6401, At("RemainingCharge"), 1600, -1},
    {"charge, 6403 units (1600.75 mAh)", Register::Acr, 6403, At("RemainingCharge"), 1600, -1},
    {"charge, 6406 units (1601.5 mAh)", Register::Acr, 6406, At("RemainingCharge"), 1601, -1},
};

class PageConversionTest : public ContractTest, public ::testing::WithParamInterface<ConversionCase> {
 protected:
  void SetUp() override {
    config.adc_ideal = true;
    ContractTest::SetUp();
  }
};

TEST_P(PageConversionTest, TruncatesTowardZero) {
  const ConversionCase& c = GetParam();
  Ds2760& monitor = hh->battery_monitor();
  // A sense resistor of 25 mOhm on record (100 units of 0.25 mOhm), and
  // plausible values in the other registers.
  hh->load_battery_eeprom(0x34, {100});
  auto units_of = [&c](Register r, int32_t normal) { return c.reg == r ? c.units : normal; };
  monitor.hold_register(Ds2760::kVoltage, static_cast<uint16_t>(units_of(Register::Voltage, 820) << 5));
  monitor.hold_register(Ds2760::kTemperature,
                        static_cast<uint16_t>(units_of(Register::Temperature, 200) << 5));
  monitor.hold_register(Ds2760::kCurrent, static_cast<uint16_t>(units_of(Register::Current, 0) << 3));
  monitor.set_acr_register(static_cast<int16_t>(units_of(Register::Acr, 5600)));
  hh->bus().set_tracing(true);
  LoadDriver();
  hh->run_for(millis(900));  // the first pass, whatever the supervision does with it

  bool written = false;
  for (const BusAccess& a : hh->bus().trace()) {
    written = written || (a.write && a.kernel_va == kPageVa + c.field);
  }
  ASSERT_TRUE(written) << "the first pass published the field";
  EXPECT_EQ(c.expect, hh->page_int32(c.field));
  if (c.discharging >= 0) {
    EXPECT_EQ(c.discharging, hh->page_int32(At("BatteryDischarging")));
  }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, PageConversionTest, ::testing::ValuesIn(kConversions),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                           // One '_' for each run of other characters, none at the end; a
                           // minus sign in words.
                           std::string n;
                           for (const char* p = info.param.what; *p != 0; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                             else if (!n.empty() && n.back() != '_') n += '_';
                             if (*p == '-' && std::isdigit(static_cast<unsigned char>(p[1]))) n += "minus_";
                           }
                           if (!n.empty() && n.back() == '_') n.pop_back();
                           return n;
                         });

// The pack's default curves (Ds2760::default_eeprom_image): full 1190, 1288,
// 1358, 1400, 1400 mAh and empty 120, 70, 40, 25, 20 mAh at 0 to 40 degC. At
// 20 degC (160 eighths) the empty point is 40 mAh exactly. With the sense
// byte S the energy's divisor is S x 409836 / 3600 truncated first: 11384 for
// 100 (11384.33), 11725 for 103 (11725.86).
struct DerivedCase {
  const char* what;
  uint32_t field;
  int32_t expect;
  int32_t t8 = 160;      // temperature register, eighths of a degree
  int32_t acr = 5600;    // accumulated-current register, 6.25 uVh units
  int32_t volts = 820;   // voltage register, 4.88 mV units
  uint8_t sense = 100;   // EEPROM 0x34, 0.25 mOhm units
  std::vector<std::pair<uint8_t, uint8_t>> eeprom = {};  // other EEPROM bytes
};

const DerivedCase kDerived[] = {
    // (ACR x 25) / S - empty point.
    {"charge above empty, 5603 units (1400.75 mAh) less 40",
     At("BatteryChargeAboveEmpty"), 1360, 160, 5603},
    {"charge above empty, 5604 units (1401 mAh) less 40", At("BatteryChargeAboveEmpty"), 1361, 160, 5604},
    {"charge above empty, -7 units (-1.75 mAh) less 40", At("BatteryChargeAboveEmpty"), -41, 160, -7},
    {"charge above empty, 5200 units: 1300 by the integers, not the published 1299",
     At("BatteryChargeAboveEmpty"), 1260, 160, 5200},
    {"charge above empty, sense 103, 5632 units (1366.99 mAh) less 40",
     At("BatteryChargeAboveEmpty"), 1326, 160, 5632, 820, 103},
    {"charge above empty, 29.375 C: empty 25 + 0.94 is 25", At("BatteryChargeAboveEmpty"), 1376, 235, 5604},
    {"charge above empty, 41.25 C: empty 20 - 0.625 is 20", At("BatteryChargeAboveEmpty"), 1381, 330, 5604},
    // ((ACR x 25 - empty x S) x (V + 512)) / (S x 409836 / 3600).
    {"energy, 5601 units (15915.79 by the divisor 11384)", At("RemainingEnergy"), 15915, 160, 5601},
    {"energy, 5632 units (16006.0 by 11384, 16005.99 by 11384.33)", At("RemainingEnergy"), 16006, 160, 5632},
    {"energy, sense 103, 5632 units (15527.7 by 11725, 15526.4 by 11725.86)", At("RemainingEnergy"),
     15527, 160, 5632, 820, 103},
    {"energy, 159 units, a little below the empty point (-2.93)", At("RemainingEnergy"), -2, 160, 159},
    {"energy, 3000 units, below an empty point of 765 mAh (-175.5)", At("RemainingEnergy"), -175, 160, 3000,
     820, 100, {{0x3D, 255}, {0x3E, 255}, {0x3F, 255}}},
    // A drop of the counter by more than 80 units adds (drop x 25) / S; the
    // first reading after a load drops from 0.
    {"lifetime discharge, a first reading of -82 units (20.5 mAh)", At("BatteryLifetimeDischarge"), 20, 160,
     -82},
    {"lifetime discharge, a first reading of -84 units (21 mAh)", At("BatteryLifetimeDischarge"), 21, 160,
     -84},
    {"lifetime discharge, sense 103, -85 units (20.63 mAh)", At("BatteryLifetimeDischarge"), 20, 160, -85,
     820, 103},
    // Full minus empty at 23 degC, both on their 10-20 degC segment:
    // 20 degC point + 0.3 x (20 degC point - 10 degC point), each truncated.
    {"room capacity, default curves (1358 + 21 - (40 - 9))", At("BatteryRoomTempCapacity"), 1348},
    {"room capacity, full 1288 to 1293 (+1.5)", At("BatteryRoomTempCapacity"), 1294 - 31, 160, 5600, 820,
     100, {{0x23, 5}}},
    {"room capacity, full 1288 to 1291 (+0.9)", At("BatteryRoomTempCapacity"), 1291 - 31, 160, 5600, 820,
     100, {{0x23, 3}}},
    {"room capacity, empty 45 to 40 (-1.5)", At("BatteryRoomTempCapacity"), 1379 - 39, 160, 5600, 820, 100,
     {{0x3C, 5}}},
    {"room capacity, empty 43 to 40 (-0.9)", At("BatteryRoomTempCapacity"), 1379 - 40, 160, 5600, 820, 100,
     {{0x3C, 3}}},
    {"room capacity, empty 50 to 40 (-3.0)", At("BatteryRoomTempCapacity"), 1379 - 37, 160, 5600, 820, 100,
     {{0x3C, 10}}},
    // The curves at the present temperature.
    {"full capacity, 20.625 C: 1400 - 39.375", At("BatteryFullCapacity"), 1361, 165},
    {"empty capacity, 20.625 C: 25 + 14.06", At("BatteryEmptyCapacity"), 39, 165},
};

void PrintTo(const DerivedCase& c, std::ostream* os) { *os << c.what; }

class DerivedFigureTest : public ContractTest, public ::testing::WithParamInterface<DerivedCase> {
 protected:
  void SetUp() override {
    config.adc_ideal = true;
    ContractTest::SetUp();
  }
};

TEST_P(DerivedFigureTest, FirstPassTruncatesEachDivision) {
  const DerivedCase& c = GetParam();
  Ds2760& monitor = hh->battery_monitor();
  hh->load_battery_eeprom(0x34, {c.sense});
  for (auto [address, value] : c.eeprom) hh->load_battery_eeprom(address, {value});
  monitor.hold_register(Ds2760::kVoltage, static_cast<uint16_t>(c.volts << 5));
  monitor.hold_register(Ds2760::kTemperature, static_cast<uint16_t>(c.t8 << 5));
  monitor.hold_register(Ds2760::kCurrent, 0);
  monitor.set_acr_register(static_cast<int16_t>(c.acr));
  hh->bus().set_tracing(true);
  LoadDriver();
  size_t scanned = 0;
  bool written = false;
  hh->run_until([&] {
    const auto& trace = hh->bus().trace();
    for (; scanned < trace.size(); ++scanned) {
      written = written || (trace[scanned].write && trace[scanned].kernel_va == kPageVa + c.field);
    }
    return written;
  }, millis(900));
  ASSERT_TRUE(written) << "the first pass published the field";
  // With no load and no charger the counter stands still while the pass
  // reads it (a pack this empty suspends the system afterwards, and the
  // suspended system draws from it).
  ASSERT_EQ(monitor.acr_register(), c.acr);
  EXPECT_EQ(c.expect, hh->page_int32(c.field));

  // A counter at or below zero is a critical charge: the driver suspends the
  // system. A charged pack and the power button bring it back for the unload.
  monitor.set_acr_register(5600);
  hh->run_for(millis(900));
  if (hh->suspended()) hh->press_power_button();
}

INSTANTIATE_TEST_SUITE_P(Boundaries, DerivedFigureTest, ::testing::ValuesIn(kDerived),
                         [](const ::testing::TestParamInfo<DerivedCase>& info) {
                           // The figure's name and the case's place: the whole description is
                           // the failure's trace, too long for a line of ctest.
                           return CaseNameOf(info.param.what, ',') + std::to_string(info.index);
                         });

}  // namespace
}  // namespace vh::test
