// The block driver's key as a reader of the registry finds it after the
// monitor has loaded the card's driver: every value well-formed and of its
// type, "HDEVICE" naming the device the device manager loaded, and gone
// again once the slot's power export has unloaded it.
#include <optional>
#include <string>

#include "driver/battmgr.h"
#include "platform/peers/registry_reader.h"
#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

const std::u16string kKey = u"Drivers\\sdmmc";

struct ValueContract {
  const char16_t* name;
  std::optional<std::u16string> text;  // a REG_SZ
  std::optional<uint32_t> number;      // a REG_DWORD
};

const ValueContract kValues[] = {
    {u"Prefix", u"DSK", std::nullopt},
    {u"Dll", u"sdmmc.dll", std::nullopt},
    {u"FriendlyName", u"SDCard/MMC Block Driver", std::nullopt},
    {u"Order", std::nullopt, 0},
    {u"Ioctl", std::nullopt, 4},
    {u"FSD", u"fatfs.dll", std::nullopt},
    {u"Key", u"Drivers\\sdmmc", std::nullopt},
};

class RegistryValuesTest : public ContractTest {
 protected:
  void SetUp() override {
    config.api17_ready = seconds(1);
    ContractTest::SetUp();
    hh->set_battery_soc(60, true);
    // What an earlier owner of the key left there.
    Registry& r = hh->kernel().registry;
    r.preset_dword(kKey, u"Prefix", 7);
    r.preset_string(kKey, u"Dll", u"old.dll");
    r.preset_dword(kKey, u"HDEVICE", 0xDEAD);
  }
  peers::RegistryRead Read(const std::u16string& name) {
    return hh->call([name] { return peers::read_registry_value(kKey, name); });
  }
  void LoadCard(bool load_fails) {
    StartMonitor();
    hh->run_for(seconds(2));
    RunUntilIdle();
    if (load_fails) hh->kernel().devices.fail_activations(1);
    hh->insert_card();
    hh->run_for(seconds(1));
    RunUntilIdle();
  }
  void ExpectDriverKey() {
    for (const ValueContract& v : kValues) {
      SCOPED_TRACE(std::string(v.name, v.name + std::char_traits<char16_t>::length(v.name)));
      peers::RegistryRead r = Read(v.name);
      ASSERT_TRUE(r.key_opened);
      if (v.text) {
        EXPECT_EQ(v.text, peers::as_string(r)) << "a REG_SZ ending in its one terminator";
      } else {
        EXPECT_EQ(v.number, peers::as_dword(r)) << "a REG_DWORD of four bytes";
      }
    }
  }
};

TEST_F(RegistryValuesTest, AReaderFindsTheDriverKeyAndTheLoadedDevicesHandle) {
  LoadCard(false);
  ASSERT_TRUE(hh->sd_driver_loaded());
  ExpectDriverKey();
  const DeviceManager& dm = hh->kernel().devices;
  ASSERT_EQ(1u, dm.loaded().size());
  EXPECT_EQ(std::optional<uint32_t>(dm.loaded().begin()->first), peers::as_dword(Read(u"HDEVICE")));

  // The power export's switch-off with the card in unloads that device and
  // takes the value away; the rest of the key stays.
  hh->call([] { return SetSDMMCPower(0); });
  EXPECT_FALSE(hh->sd_driver_loaded());
  EXPECT_FALSE(Read(u"HDEVICE").found);
  ExpectDriverKey();
}

TEST_F(RegistryValuesTest, AFailedLoadLeavesTheKeyWholeAndHandleZero) {
  LoadCard(true);
  ASSERT_FALSE(hh->sd_driver_loaded());
  ExpectDriverKey();
  EXPECT_EQ(std::optional<uint32_t>(0), peers::as_dword(Read(u"HDEVICE")));
  EXPECT_EQ(0u, hh->kernel().registry.open_handle_count()) << "every key the driver opened is closed";
}

}  // namespace
}  // namespace vh::test
