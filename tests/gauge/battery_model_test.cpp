// The battery monitor and the cell as the hardware notes describe them,
// driven straight through the monitor's bus side: command sequencing, the
// shadow memory and its programming time, register formats, the coulomb
// counter on the virtual clock.
#include <cmath>

#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

// Exact converters: these cases pin the registers' formats and the counter's
// arithmetic; the converters' errors have their own tests.
class BatteryModelTest : public ::testing::Test {
 protected:
  Handheld hh{[] {
    WorldConfig c;
    c.adc_ideal = true;
    return c;
  }()};
  Ds2760& m = hh.battery_monitor();

  // A reset, Skip ROM, a function command and its address.
  void Command(uint8_t command, uint8_t address) {
    ASSERT_TRUE(m.bus_reset());
    m.bus_touch(Ds2760::kSkipRom);
    m.bus_touch(command);
    m.bus_touch(address);
  }
  uint8_t Read() { return m.bus_touch(0xFF); }
};

TEST_F(BatteryModelTest, RomCommandsAreTakenOnlyAfterAReset) {
  // Not addressed since power-up: Read ROM reads 1s.
  EXPECT_EQ(m.bus_touch(Ds2760::kReadRom), 0xFF);
  EXPECT_EQ(Read(), 0xFF);
  ASSERT_TRUE(m.bus_reset());
  m.bus_touch(Ds2760::kReadRom);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Read(), m.rom_id()[i]);
  // A function command may follow the ROM ID.
  m.bus_touch(Ds2760::kReadData);
  m.bus_touch(0x34);
  EXPECT_EQ(Read(), 0x64);
}

TEST_F(BatteryModelTest, ReadStreamsOnButCopyAndRecallLeaveTheBusAlone) {
  Command(Ds2760::kReadData, 0x33);
  EXPECT_EQ(Read(), 0x00);
  EXPECT_EQ(Read(), 0x64);  // 0x34, then on until the next reset
  EXPECT_EQ(Read(), 0x00);
  Command(Ds2760::kRecallData, 0x20);
  EXPECT_EQ(m.bus_touch(Ds2760::kReadRom), 0xFF);
  EXPECT_EQ(Read(), 0xFF);
  Command(Ds2760::kCopyData, 0x20);
  EXPECT_EQ(Read(), 0xFF);
}

TEST_F(BatteryModelTest, CopyProgramsTheBlockOverItsProgrammingTime) {
  Command(Ds2760::kWriteData, 0x29);
  m.bus_touch(0x5A);
  m.bus_touch(0xA5);
  EXPECT_EQ(m.shadow(0x29), 0x5A);
  EXPECT_EQ(m.eeprom(0x29), 0x00) << "Write Data reaches only the shadow";
  Command(Ds2760::kCopyData, 0x2F);
  EXPECT_TRUE(m.copy_in_progress());
  Command(Ds2760::kReadData, 0x07);
  EXPECT_EQ(Read() & Ds2760::kEec, Ds2760::kEec);
  // A write to the EEPROM during programming is ignored, a recall loads the
  // cells as they were.
  Command(Ds2760::kWriteData, 0x2A);
  m.bus_touch(0x11);
  EXPECT_EQ(m.shadow(0x2A), 0xA5);
  Command(Ds2760::kRecallData, 0x20);
  EXPECT_EQ(m.shadow(0x29), 0x00);
  hh.run_for(Ds2760::kCopyTimeMax);
  EXPECT_FALSE(m.copy_in_progress());
  EXPECT_EQ(m.eeprom(0x29), 0x5A);
  EXPECT_EQ(m.eeprom(0x2A), 0xA5);
  EXPECT_EQ(m.eeprom_copies(), 1u);
  EXPECT_EQ(m.eeprom_copies(1), 0u);
  Command(Ds2760::kRecallData, 0x2C);
  EXPECT_EQ(m.shadow(0x29), 0x5A);
}

TEST_F(BatteryModelTest, RegistersFollowTheCellInTheirFormats) {
  hh.set_battery_temperature_c(-0.5);
  EXPECT_EQ(static_cast<uint16_t>(m.temperature_register()), 0xFF80);
  hh.set_battery_temperature_c(200);
  EXPECT_EQ(m.temperature_register(), 1016 * 32) << "clamps at 127 degC";
  hh.set_battery_soc(100, true);
  hh.cell().set_current_ma(900);
  EXPECT_EQ(m.current_register(), 0) << "a full cell takes no more charge";
  hh.set_battery_soc(50, true);
  EXPECT_EQ(m.current_register(), 1440 * 8);  // 900 mA x 25 mOhm / 15.625 uV
  double v = hh.cell().terminal_mv();
  EXPECT_GT(v, hh.cell().ocv_mv());
  EXPECT_EQ(m.voltage_register(), static_cast<int>(v / 4.88) * 32);
}

TEST_F(BatteryModelTest, AccumulatedCurrentIntegratesOverDeviceTime) {
  hh.set_battery_soc(50, true);
  int16_t start = m.acr_register();
  EXPECT_EQ(start, 700 * 4);
  hh.set_load_ma(350);
  hh.run_for(hours(1));
  EXPECT_EQ(m.acr_register(), start - 1400);  // 350 mAh at 0.25 mAh a unit
  EXPECT_NEAR(hh.cell().charge_mah(), 350, 1e-6);
  // Past the rated empty point the voltage falls steeply; under the load it
  // reaches the brown-out voltage and the system loses its power: only the
  // off current flows then, and the counter follows the cell below zero.
  hh.run_for(hours(2));
  EXPECT_EQ(hh.brownouts(), 1u);
  EXPECT_FALSE(hh.powered());
  EXPECT_LT(hh.cell().charge_mah(), 0.0);
  EXPECT_GT(hh.cell().charge_mah(), -0.05 * 1400);
  EXPECT_NEAR(m.acr_register(), hh.cell().charge_mah() * 4, 1.0);
  EXPECT_NEAR(hh.cell().current_ma(), -hh.charger().config().off_load_ma, 1e-12);
  EXPECT_GT(hh.cell().terminal_mv(), 3000.0) << "at rest the cell recovers above the brown-out voltage";
  EXPECT_LT(hh.cell().terminal_mv(), 3400.0);
}

TEST_F(BatteryModelTest, ReadingTheMsbLatchesTheWholeRegister) {
  hh.set_battery_soc(50, true);
  hh.set_load_ma(1000);
  Command(Ds2760::kReadData, Ds2760::kAcr);
  int16_t seen = static_cast<int16_t>(Read() << 8);
  hh.run_for(hours(1) / 4);  // 1000 units gone meanwhile
  seen = static_cast<int16_t>(seen | Read());
  EXPECT_EQ(seen, 2800);
  EXPECT_EQ(m.acr_register(), 1800);
}

TEST_F(BatteryModelTest, ReadDataStreamsTheMemoryMapInOrder) {
  hh.set_battery_soc(50, true);
  hh.set_load_ma(300);
  Command(Ds2760::kWriteData, Ds2760::kProtection);
  m.bus_touch(0x03);
  Command(Ds2760::kWriteData, Ds2760::kEepromReg);
  m.bus_touch(Ds2760::kLockEnable);
  m.bus_touch(0x5C);  // special features
  auto hi = [](int16_t v) { return static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8); };
  auto lo = [](int16_t v) { return static_cast<uint8_t>(v); };
  std::vector<uint8_t> want(0x48, 0x00);  // reserved addresses read 0
  want[Ds2760::kProtection] = 0x03;
  want[Ds2760::kStatus] = m.eeprom(Ds2760::kStatusDefault);
  want[Ds2760::kEepromReg] = Ds2760::kLockEnable;
  want[Ds2760::kSpecial] = 0x5C;
  const std::pair<uint8_t, int16_t> wide[] = {{Ds2760::kVoltage, m.voltage_register()},
                                              {Ds2760::kCurrent, m.current_register()},
                                              {Ds2760::kAcr, m.acr_register()},
                                              {Ds2760::kTemperature, m.temperature_register()}};
  for (auto [at, v] : wide) {
    want[at] = hi(v);
    want[at + 1] = lo(v);
  }
  for (int a = Ds2760::kEepromBase; a < Ds2760::kEepromEnd; ++a) want[a] = m.shadow(static_cast<uint8_t>(a));
  Command(Ds2760::kReadData, 0x00);
  for (size_t a = 0; a < want.size(); ++a) EXPECT_EQ(Read(), want[a]) << "address " << a;
  // An LSB read first latches its register too.
  Command(Ds2760::kReadData, Ds2760::kVoltage + 1);
  EXPECT_EQ(Read(), want[Ds2760::kVoltage + 1]);
}

TEST_F(BatteryModelTest, ColdRaisesTheInternalResistance) {
  hh.set_battery_temperature_c(25);
  double warm = hh.cell().internal_resistance_ohm();
  hh.set_battery_temperature_c(-5);
  EXPECT_NEAR(hh.cell().internal_resistance_ohm(), 4 * warm, 1e-9);
  EXPECT_DOUBLE_EQ(LiIonCell::ocv_mv_at(45), (3805 + 3777) / 2.0);
}

TEST_F(BatteryModelTest, BadWorldInputChangesNothing) {
  hh.set_battery_soc(40, true);
  hh.set_battery_capacity_mah(-5);
  hh.set_battery_soc(NAN, true);
  EXPECT_DOUBLE_EQ(hh.cell().capacity_mah(), 1400);
  EXPECT_DOUBLE_EQ(hh.cell().soc_percent(), 40);
  EXPECT_THROW(hh.load_battery_eeprom(0x38, std::vector<uint8_t>(9, 0)), std::out_of_range);
  EXPECT_THROW(hh.load_battery_eeprom(0x10, {1}), std::out_of_range);
  EXPECT_EQ(hh.battery_monitor().eeprom(0x38), 0x3C);
}

}  // namespace
}  // namespace vh::test
