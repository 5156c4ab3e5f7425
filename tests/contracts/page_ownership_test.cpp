// The shared page belongs to the platform: over a run that exercises every
// path of the driver (passes, a card, the pack's control codes, suspend and
// resume, external power, the slot's power export), the driver stores only
// into its own fields, and only a byte at a time, so that the other users of
// the page keep every byte around them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/battmgr.h"
#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

// The fields the driver writes; every other byte is another component's.
const std::string_view kDriverFields[] = {
    "AcOnline", "BatteryChargeAboveEmpty", "BatteryFullCapacity", "BatteryEmptyThreshold",
    "BatteryCurrent", "PackSupplyActive", "BatteryPercent", "WirelessPowerEnable",
    "ChargerEnabled", "GaugeReloadRequest", "BatteryAboveCritical", "OverTemperature",
    "ChargeLedSteady", "BatteryVoltage", "BatteryTemperature", "CriticalShutdown",
    "FullChargeDetected", "RemainingCharge", "BatteryEmptyCapacity", "BatteryActiveEmptyCapacity",
    "BatterySenseScale", "BatteryLearnMode", "RemainingEnergy", "BatteryLifetimeDischarge",
    "BatteryRoomTempCapacity", "BatteryCycleCount", "BatteryDesignCapacity", "WirelessBatteryOk",
    "BatteryDischarging", "SdDeviceActive", "EventFlags", "PackEventCode", "PackControlFlag",
    "PackSignalsClear", "WakeSignalRequest", "ReserveLevel",
};

bool InDriverField(uint32_t offset) {
  for (std::string_view name : kDriverFields) {
    const PageField f = *find_page_field(name);
    if (offset >= f.offset && offset < f.offset + static_cast<uint32_t>(f.width)) return true;
  }
  return false;
}

class PageOwnershipTest : public ContractTest {
 protected:
  void SetUp() override {
    config.api17_ready = seconds(1);
    ContractTest::SetUp();
  }
  void Ioctl(DWORD code, uint8_t input) {
    hh->call([this, code, input] {
      peers::StreamClient client(*hh);
      ASSERT_TRUE(client.open());
      BYTE in[1] = {input};
      BYTE out[4] = {};
      DWORD returned = 0;
      client.io_control(code, in, 1, out, sizeof out, &returned);
      client.close();
    });
  }
};

TEST_F(PageOwnershipTest, TheDriverStoresOnlyIntoItsOwnFieldsAndOnlyByteByByte) {
  // Every byte of the page outside the driver's fields holds what another
  // component left there.
  for (uint32_t off = 0; off < SharedPage::kSize; ++off) {
    if (!InDriverField(off) && (off < At("PageSignature") || off >= At("PageSignature") + 4)) {
      hh->set_page_field(off, 1, (off * 13 + 7) & 0xFF);
    }
  }
  hh->set_page_field(At("PageSignature"), 4, 0xAAAAAAAAu);
  hh->set_page_field(At("OptionPackType"), 1, 0);
  hh->set_page_field(At("PackPowerOnline"), 4, 0);
  const auto before = hh->page().bytes();
  hh->set_battery_soc(60, true);
  hh->option_pack().attach();

  StartMonitor();
  hh->run_for(seconds(6));
  hh->insert_card();
  hh->run_for(seconds(2));
  Ioctl(10, 0);
  Ioctl(14, 1);
  Ioctl(0, 0);
  hh->set_page_field(At("WakeSignalRequest"), 1, 1);
  SuspendAndResume();
  hh->set_external_power(true);
  hh->run_for(seconds(12));
  hh->call([] { return SetSDMMCPower(0); });
  hh->set_external_power(false);
  hh->run_for(seconds(6));

  for (const BusAccess& a : hh->bus().trace()) {
    if (!a.write || a.kernel_va < kPageVa || a.kernel_va >= kPageVa + SharedPage::kSize) continue;
    const uint32_t off = a.kernel_va - kPageVa;
    EXPECT_EQ(1, a.width) << "a store of " << a.width << " bytes at page offset 0x" << std::hex << off;
    EXPECT_TRUE(InDriverField(off)) << "a store at page offset 0x" << std::hex << off;
  }
  const auto after = hh->page().bytes();
  for (uint32_t off = 0; off < SharedPage::kSize; ++off) {
    if (!InDriverField(off)) {
      EXPECT_EQ(before[off], after[off]) << "page offset 0x" << std::hex << off;
    }
  }
}

}  // namespace
}  // namespace vh::test
