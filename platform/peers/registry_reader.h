// A component that reads the registry values the battery driver writes, the
// way the platform's own readers do (the device manager reading a driver key,
// a component reading "HDEVICE"): it opens the key read-only, asks for a
// value's size, then reads it into a buffer of that size. A string counts
// only as a REG_SZ of whole UTF-16 units ending in its one terminating zero;
// a number only as a REG_DWORD of four bytes. The calls go through the
// system's registry services, so they run on a simulated thread (a client
// call of the handheld).
//
// Not modelled: REG_MULTI_SZ and REG_EXPAND_SZ values, which the driver never
// writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vh::peers {

struct RegistryRead {
  bool key_opened = false;
  bool found = false;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

// Opens HKEY_LOCAL_MACHINE\path, reads `name` and closes the key again.
RegistryRead read_registry_value(const std::u16string& path, const std::u16string& name);
// The text of a well-formed REG_SZ, without its terminator.
std::optional<std::u16string> as_string(const RegistryRead& r);
// The number of a well-formed REG_DWORD.
std::optional<uint32_t> as_dword(const RegistryRead& r);

}  // namespace vh::peers
