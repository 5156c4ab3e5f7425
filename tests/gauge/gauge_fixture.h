// A loaded handheld on which the test, not the monitor thread, drives the
// gauge: the monitor thread is stopped right after the load, so that no pass
// of its own interleaves with the test's bus traffic. The gauge's operations
// then run on client threads, exactly as the monitor thread would run them.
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
  // Loads the driver and stops its monitor thread.
  void LoadGauge() {
    LoadDriver();
    hh->call([] {
      g_Driver.StopRequested = 1;
      SetEvent(g_Driver.BattIntEvent);
      WaitForSingleObject(g_Driver.MonitorThread, INFINITE);
    });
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

  // Puts exact register bytes in front of the driver.
  void HoldVoltage(uint16_t raw) { monitor().hold_register(Ds2760::kVoltage, raw); }
  void HoldCurrent(uint16_t raw) { monitor().hold_register(Ds2760::kCurrent, raw); }
  void HoldTemperature(uint16_t raw) { monitor().hold_register(Ds2760::kTemperature, raw); }
  void HoldAcr(int16_t raw) { monitor().set_acr_register(raw); }

  int32_t Page(uint32_t offset) { return hh->page_int32(offset); }
};

}  // namespace vh::test
