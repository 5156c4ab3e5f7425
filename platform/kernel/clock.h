// Device time: nanoseconds since the handheld was switched on.
#pragma once

#include <cstdint>

namespace vh {

using Nanos = int64_t;

constexpr Nanos kNanosPerMicro = 1000;
constexpr Nanos kNanosPerMilli = 1000 * kNanosPerMicro;
constexpr Nanos kNanosPerSecond = 1000 * kNanosPerMilli;

// The helpers take whole numbers, so a fraction needs the next smaller unit: one and a half
// seconds is millis(1500).
constexpr Nanos micros(int64_t n) { return n * kNanosPerMicro; }
constexpr Nanos millis(int64_t n) { return n * kNanosPerMilli; }
constexpr Nanos seconds(int64_t n) { return n * kNanosPerSecond; }
constexpr Nanos minutes(int64_t n) { return seconds(60 * n); }
constexpr Nanos hours(int64_t n) { return minutes(60 * n); }

// The count becomes a double before the division, so the fraction survives: millis(1500) gives
// 1.5, not 1.
constexpr double to_seconds(Nanos t) { return static_cast<double>(t) / kNanosPerSecond; }

}  // namespace vh
