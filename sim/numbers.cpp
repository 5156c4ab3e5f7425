#include "sim/numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace battsim {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<double> parse_hex(std::string_view digits) {
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : digits) {
    int d;
    if (is_digit(c)) d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  return static_cast<double>(v);
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::optional<double> v;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    v = parse_hex(text.substr(2));
  } else {
    // Digits, then optionally a point and more digits; at least one digit.
    size_t i = 0, digits = 0;
    double whole = 0, frac = 0, scale = 1;
    while (i < text.size() && is_digit(text[i])) whole = whole * 10 + (text[i++] - '0'), ++digits;
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && is_digit(text[i])) {
        scale /= 10;
        frac += (text[i++] - '0') * scale;
        ++digits;
      }
    }
    if (digits == 0 || i != text.size() || digits > 18) return std::nullopt;
    v = whole + frac;
  }
  if (!v) return std::nullopt;
  return negative ? -*v : *v;
}

// std::to_chars writes what printf writes (the exact value rounded to the
// places, a tie to even) in a fraction of its time; printf stays for what
// to_chars cannot do within `max`, and for the infinite and NaN.
char* write_fixed(char* p, double v, int places, size_t max) {
  if (std::isfinite(v)) {
    auto r = std::to_chars(p, p + max, v, std::chars_format::fixed, places);
    if (r.ec == std::errc()) return r.ptr;
  }
  char buf[64];
  int n = std::snprintf(buf, std::min(max + 1, sizeof buf), "%.*f", places, v);
  size_t len = n < 0 ? 0 : std::min({static_cast<size_t>(n), max, sizeof buf - 1});
  std::memcpy(p, buf, len);
  return p + len;
}

std::optional<int64_t> parse_integer(std::string_view text, int64_t min, int64_t max) {
  auto v = parse_number(text);
  if (!v || *v != std::floor(*v)) return std::nullopt;
  if (*v < static_cast<double>(min) || *v > static_cast<double>(max)) return std::nullopt;
  return static_cast<int64_t>(*v);
}

}  // namespace battsim
