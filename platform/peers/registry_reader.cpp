#include "platform/peers/registry_reader.h"

#include "driver/os_services.h"

namespace vh::peers {

namespace {
constexpr DWORD kRegSz = 1, kRegDword = 4;

std::vector<WCHAR> wide(const std::u16string& s) {
  std::vector<WCHAR> w(s.begin(), s.end());
  w.push_back(0);
  return w;
}
}  // namespace

RegistryRead read_registry_value(const std::u16string& path, const std::u16string& name) {
  RegistryRead r;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path).data(), 0, 0, &key) != ERROR_SUCCESS) return r;
  r.key_opened = true;
  std::vector<WCHAR> value_name = wide(name);
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, value_name.data(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    r.data.resize(size);
    DWORD got = size;
    if (RegQueryValueExW(key, value_name.data(), nullptr, &type, size ? r.data.data() : nullptr,
                         &got) == ERROR_SUCCESS &&
        got == size) {
      r.found = true;
      r.type = type;
    }
  }
  RegCloseKey(key);
  return r;
}

std::optional<std::u16string> as_string(const RegistryRead& r) {
  if (!r.found || r.type != kRegSz || r.data.size() < 2 || r.data.size() % 2 != 0) return std::nullopt;
  std::u16string units;
  for (size_t i = 0; i < r.data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(r.data[i] | (r.data[i + 1] << 8)));
  }
  if (units.back() != 0) return std::nullopt;
  units.pop_back();
  if (units.find(u'\0') != std::u16string::npos) return std::nullopt;
  return units;
}

std::optional<uint32_t> as_dword(const RegistryRead& r) {
  if (!r.found || r.type != kRegDword || r.data.size() != 4) return std::nullopt;
  return static_cast<uint32_t>(r.data[0]) | (static_cast<uint32_t>(r.data[1]) << 8) |
         (static_cast<uint32_t>(r.data[2]) << 16) | (static_cast<uint32_t>(r.data[3]) << 24);
}

}  // namespace vh::peers
