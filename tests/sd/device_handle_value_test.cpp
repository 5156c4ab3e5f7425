// Switching the slot off with a card in it unloads the block driver that
// "HDEVICE" names, and only a REG_DWORD "HDEVICE" names one: a value of
// another type, or none, unloads nothing, whatever bytes it holds.
#include <gtest/gtest.h>

#include "driver/battery_page.h"
#include "driver/battmgr.h"
#include "sdslot/sd_activation.h"
#include "tests/sd/sd_test_support.h"

namespace vh::test {
namespace {

using DeviceHandleValueTest = SdDriverTest;

TEST_F(DeviceHandleValueTest, OnlyADwordHandleIsUnloaded) {
  const struct {
    const char* name;
    int type;  // 0: no value
    bool unloads;
  } cases[] = {{"Dword", 4, true}, {"Binary", 3, false}, {"String", 1, false}, {"Missing", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    LoadDriverAndSettle();
    hh->insert_card();
    HANDLE h = hh->call([] { return ActivateSdDriver(); });
    ASSERT_TRUE(loaded(h));
    uint32_t raw = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
    RegValue v;
    v.type = static_cast<uint32_t>(c.type);
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<uint8_t>(raw >> (8 * i)));
    if (c.type == 0) {
      hh->call([] {
        HKEY key = 0;
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Drivers\\sdmmc", 0, 0, &key);
        RegDeleteValueW(key, L"HDEVICE");
        RegCloseKey(key);
      });
    } else {
      registry().preset(kSdKey, u"HDEVICE", v);
    }
    EXPECT_EQ(1, hh->call([] { return SetSDMMCPower(0); }));
    EXPECT_EQ(!c.unloads, loaded(h));
  }
}

}  // namespace
}  // namespace vh::test
