/*
 * Converts between text and a count of nanoseconds. parse_duration adds up number and unit pairs
 * from left to right and gives nothing for malformed or too large input. format_duration takes off
 * whole days, hours and minutes in turn, then writes what is left as seconds, milliseconds or a
 * decimal fraction.
 */
#include "sim/duration.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace battsim {

std::optional<vh::Nanos> parse_duration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  vh::Nanos total = 0;
  size_t i = 0;
  bool any_unit = false;
  while (i < text.size()) {
    size_t start = i;
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
    // Each round must begin with a digit or a point, which also rejects signs and spaces.
    if (i == start) return std::nullopt;
    std::string_view number = text.substr(start, i - start);
    size_t unit_start = i;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view unit = text.substr(unit_start, i - unit_start);
    vh::Nanos scale = 0;
    if (unit == "ms") scale = vh::kNanosPerMilli;
    else if (unit == "s" || unit.empty()) scale = vh::kNanosPerSecond;
    else if (unit == "m") scale = vh::minutes(1);
    else if (unit == "h") scale = vh::hours(1);
    else if (unit == "d") scale = vh::hours(24);
    else return std::nullopt;
    // So "90" is 90 seconds, while "1h30" is refused because a unit came before.
    if (unit.empty() && (any_unit || i != text.size())) return std::nullopt;  // bare number alone
    any_unit = any_unit || !unit.empty();
    double value = 0;
    double frac = 0;
    bool seen_point = false;
    for (char c : number) {
      if (c == '.') {
        if (seen_point) return std::nullopt;
        seen_point = true;
        frac = 0.1;
      } else if (seen_point) {
        value += (c - '0') * frac;
        frac /= 10;
      } else {
        value = value * 10 + (c - '0');
      }
    }
    double ns = value * static_cast<double>(scale);
    // The limit is tested before rounding, since a double beyond the integer range cannot be
    // converted. With the sum and the new term each at most a quarter of the range, the addition
    // below cannot overflow.
    if (ns > static_cast<double>(std::numeric_limits<vh::Nanos>::max() / 4)) return std::nullopt;
    // The nearest nanosecond: a decimal fraction is seldom exact in binary,
    // and cutting it off would read 1.7236936s as a nanosecond less.
    total += static_cast<vh::Nanos>(std::llround(ns));
    if (total > std::numeric_limits<vh::Nanos>::max() / 4) return std::nullopt;
  }
  return total;
}

std::string format_duration(vh::Nanos t) {
  if (t == 0) return "0s";
  std::string out;
  if (t < 0) {
    out = "-";
    t = -t;
  }
  const vh::Nanos day = vh::hours(24);
  struct Unit {
    vh::Nanos size;
    const char* name;
  };
  // 5400 s has no whole day, gives "1h" and leaves 1800 s, which gives "30m" and leaves nothing.
  for (Unit u : {Unit{day, "d"}, Unit{vh::hours(1), "h"}, Unit{vh::minutes(1), "m"}}) {
    if (t >= u.size) {
      out += std::to_string(t / u.size) + u.name;
      t %= u.size;
    }
  }
  if (t == 0) return out;
  char buf[48];
  // Less than a minute is left here. 1.5 s fails both tests and becomes "1.500000000", then
  // "1.5s"; the fraction is not zero there, so the trimming stops before the point.
  if (t % vh::kNanosPerSecond == 0) {
    std::snprintf(buf, sizeof buf, "%llds", static_cast<long long>(t / vh::kNanosPerSecond));
  } else if (t < vh::kNanosPerSecond && t % vh::kNanosPerMilli == 0) {
    std::snprintf(buf, sizeof buf, "%lldms", static_cast<long long>(t / vh::kNanosPerMilli));
  } else {
    // Whole nanoseconds, in plain decimals (never 5.2e-06s): the seconds,
    // then the fraction without its trailing zeros.
    std::snprintf(buf, sizeof buf, "%lld.%09lld", static_cast<long long>(t / vh::kNanosPerSecond),
                  static_cast<long long>(t % vh::kNanosPerSecond));
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    return out + s + "s";
  }
  return out + buf;
}

}  // namespace battsim
