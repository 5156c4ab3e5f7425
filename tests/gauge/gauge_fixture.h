// A loaded handheld on which the test, not the monitor thread, drives the
// gauge: the monitor thread is never started, so that no pass of its own —
// not even the immediate first one — touches the gauge before the test does.
// The gauge's operations run on client threads, exactly as the monitor thread
// would run them.
#pragma once

#include <cstdint>
#include <vector>

#include "charge/charger_enable.h"
#include "gauge/gauge.h"
#include "gauge/gauge_calibration.h"
#include "gauge/gauge_measurement.h"
#include "gauge/gauge_parameters.h"
#include "gauge/monitor_memory.h"
#include "gauge/one_wire.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {

class GaugeTest : public HandheldTest {
 protected:
  // Runs SPI_Init with the start of the monitor thread, its last step, made
  // to fail: everything else of the initialisation is done.
  // The master's clock divisor is set as the first gauge poll sets it, so
  // that the layers below the poll can be driven alone (at its power-up
  // divisor the master's timing is far outside the slave's windows).
  void LoadGauge() {
    hh->kernel().faults.fail_nth(Service::CreateThread, 1);
    ASSERT_FALSE(hh->load_driver());
    ASSERT_EQ(g_Driver.MonitorThread, nullptr);
    // The page's flags as the monitor thread's start stores them (the page
    // holds what the RAM held before): no refresh interrupted by a suspend.
    hh->set_page_field(kPageEventFlags, 1, 0x03);
    master().write32(OneWireMaster::kClockDivisor, OneWireMaster::kDivisorFor28MHz);
  }
  // Loads the driver and runs the first poll, which loads the parameters.
  void LoadGaugeAndPoll() {
    LoadGauge();
    ASSERT_EQ(Poll(), 1);
  }

  int Poll() { return hh->call([] { return GaugePoll(); }); }
  int Service(int mode) { return hh->call([mode] { return GaugeService(mode); }); }

  Ds2760& monitor() { return hh->battery_monitor(); }
  OneWireMaster& master() { return hh->one_wire(); }

  // The default EEPROM image with some bytes changed: {address, value} pairs.
  static std::vector<uint8_t> ImageWith(std::initializer_list<std::pair<uint8_t, uint8_t>> changes) {
    std::vector<uint8_t> image = Ds2760::default_eeprom_image();
    for (auto [address, value] : changes) image.at(address - 0x20) = value;
    return image;
  }
  void LoadImage(const std::vector<uint8_t>& image) { hh->load_battery_eeprom(0x20, image); }

  // The EEPROM's two blocks (0x20-0x3F) as programmed, and their shadow RAM
  // as the monitor's commands read it.
  std::vector<uint8_t> Eeprom() {
    std::vector<uint8_t> out;
    for (int a = 0x20; a < 0x40; ++a) out.push_back(monitor().eeprom(static_cast<uint8_t>(a)));
    return out;
  }
  std::vector<uint8_t> Shadow() {
    std::vector<uint8_t> out;
    for (int a = 0x20; a < 0x40; ++a) out.push_back(monitor().shadow(static_cast<uint8_t>(a)));
    return out;
  }

  // Puts exact register bytes in front of the driver.
  void HoldVoltage(uint16_t raw) { monitor().hold_register(Ds2760::kVoltage, raw); }
  void HoldCurrent(uint16_t raw) { monitor().hold_register(Ds2760::kCurrent, raw); }
  void HoldTemperature(uint16_t raw) { monitor().hold_register(Ds2760::kTemperature, raw); }
  void HoldAcr(int16_t raw) { monitor().set_acr_register(raw); }

  int32_t Page(uint32_t offset) { return hh->page_int32(offset); }
  static constexpr uint32_t kPageEventFlags = 0x3D3;
};

// The gauge loaded and the bus trace started afresh, for tests of what the
// driver puts on the bus.
class TracedGaugeTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    LoadGauge();
    hh->bus().set_tracing(true);
    hh->bus().clear_trace();
  }
};

}  // namespace vh::test
