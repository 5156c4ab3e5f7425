// What a reader of the page finds for the battery monitor's registers at the
// boundaries of their units: every conversion truncates toward zero (a
// negative value too), the current's magnitude and direction come apart
// after the truncation, and a value a hair below the next unit stays below.
#include <cctype>
#include <cmath>
#include <string>
#include <cstdint>

#include "tests/contracts/contract_fixture.h"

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

}  // namespace
}  // namespace vh::test
