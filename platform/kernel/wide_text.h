// The driver's 16-bit text (WCHAR, with -fshort-wchar) as host strings.
#pragma once

#include <string>

#include "driver/os_services.h"

namespace vh {

static_assert(sizeof(WCHAR) == 2, "WCHAR must be a 16-bit unit: build with -fshort-wchar");

inline std::u16string from_wide(LPCWSTR text) {
  std::u16string out;
  if (text == nullptr) return out;
  for (const WCHAR* p = text; *p != 0; ++p) out.push_back(static_cast<char16_t>(*p));
  return out;
}

inline std::string to_utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

inline std::u16string from_utf8(const std::string& s) {
  std::u16string out;
  for (unsigned char c : s) out.push_back(c);  // the platform's names are ASCII
  return out;
}

// The platform's names (registry keys and values, library names) compare
// without regard to the case of their ASCII letters.
inline std::u16string fold_case(const std::u16string& s) {
  std::u16string out = s;
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

inline HANDLE to_handle(uint32_t h) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h)); }
inline uint32_t from_handle(HANDLE h) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
}

}  // namespace vh
