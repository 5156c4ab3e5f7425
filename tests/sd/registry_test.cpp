// The in-memory registry as the driver sees it through COREDLL's calls.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/os_services.h"
#include "platform/handheld.h"

namespace vh::test {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  Handheld hh;
  Registry& reg() { return hh.kernel().registry; }
};

TEST_F(RegistryTest, CreateOpenSetQueryRoundTripWithTypesAndSizes) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  WCHAR empty[] = L"";
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Drivers\\sdmmc", 0, empty, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  const WCHAR text[] = L"DSK";
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Prefix", 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(text), sizeof text));
  DWORD four = 4;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Ioctl", 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&four), 4));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));

  // Names compare without regard to case; the parent key exists too.
  HKEY again = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"DRIVERS\\SdMmc", 0, empty, 0, 0,
                                           nullptr, &again, &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  EXPECT_TRUE(reg().key_exists(u"drivers"));

  DWORD type = 0, size = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(again, L"prefix", nullptr, &type, nullptr, &size));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(8u, size);  // UTF-16 with its terminating zero
  WCHAR small[2] = {0x55, 0x55};
  size = sizeof small;
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(again, L"Prefix", nullptr, &type,
                                              reinterpret_cast<BYTE*>(small), &size));
  EXPECT_EQ(8u, size);
  EXPECT_EQ(0x55, small[0]) << "a buffer too small gets nothing";
  WCHAR out[8] = {};
  size = sizeof out;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(again, L"Prefix", nullptr, &type,
                                            reinterpret_cast<BYTE*>(out), &size));
  EXPECT_EQ(0, std::memcmp(out, text, sizeof text));
  EXPECT_EQ(std::optional<uint32_t>(4), reg().dword(u"Drivers\\sdmmc", u"Ioctl"));
  EXPECT_EQ(std::optional<std::u16string>(u"DSK"), reg().string(u"Drivers\\sdmmc", u"Prefix"));

  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(again, L"Ioctl"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(again, L"Ioctl"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(again, L"Ioctl", nullptr, &type, nullptr, &size));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(again));
}

TEST_F(RegistryTest, HandlesReallyOpenAndClose) {
  HKEY a = nullptr, b = nullptr;
  reg().preset_dword(u"Drivers\\sdmmc", u"HDEVICE", 7);
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Drivers\\sdmmc", 0, 0, &a));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Drivers\\sdmmc", 0, 0, &b));
  EXPECT_NE(a, b);
  EXPECT_EQ(2u, reg().open_handle_count());
  EXPECT_EQ(std::u16string(u"Drivers\\sdmmc"), reg().open_handle_paths().front());

  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(a));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(a)) << "a second close fails";
  DWORD v = 1;
  EXPECT_EQ(ERROR_INVALID_HANDLE,
            RegSetValueExW(a, L"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4));
  EXPECT_EQ(ERROR_INVALID_HANDLE,
            RegSetValueExW(nullptr, L"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4));
  EXPECT_EQ(1u, reg().open_handle_count());

  // A key deleted under an open handle: the handle still closes, nothing else.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Drivers"));
  EXPECT_FALSE(reg().key_exists(u"Drivers\\sdmmc"));
  EXPECT_EQ(1018, RegSetValueExW(b, L"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(b));
  EXPECT_EQ(0u, reg().open_handle_count());
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE)) << "the predefined key";
}

TEST_F(RegistryTest, BadCallsAndMissingKeysFailWithThePlatformsCodes) {
  HKEY key = reinterpret_cast<HKEY>(0x1);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Drivers\\none", 0, 0, &key));
  EXPECT_EQ(nullptr, key);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Drivers", 0, 0, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Drivers\\\\x", 0, nullptr, 0, 0, nullptr, &key,
                            nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExW(reinterpret_cast<HKEY>(0x1234), L"", 0, 0, &key));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueExW(HKEY_LOCAL_MACHINE, L"X", 0, REG_DWORD, nullptr, 4));
  EXPECT_EQ(0u, reg().open_handle_count());
}

TEST_F(RegistryTest, KeyCreationFailsWhenInjected) {
  HKEY key = nullptr;
  reg().fail_nth(Registry::Op::CreateKey, 2, 14);
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"A", 0, nullptr, 0, 0, nullptr, &key, nullptr));
  RegCloseKey(key);
  EXPECT_EQ(14, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"B", 0, nullptr, 0, 0, nullptr, &key, nullptr));
  EXPECT_EQ(nullptr, key);
  EXPECT_FALSE(reg().key_exists(u"B"));
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"B", 0, nullptr, 0, 0, nullptr, &key, nullptr));
  RegCloseKey(key);
  EXPECT_EQ(0u, reg().open_handle_count());
}

}  // namespace
}  // namespace vh::test
