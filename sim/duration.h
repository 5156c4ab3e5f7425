// Device-time durations as people write them: 250ms, 90s, 15m, 2h, 1d, 1h30m;
// a bare number is seconds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/kernel/clock.h"

namespace battsim {

std::optional<vh::Nanos> parse_duration(std::string_view text);

// The shortest form parse_duration reads back: "0s", "250ms", "1h30m", "2d3h",
// "5.5s".
std::string format_duration(vh::Nanos t);

}  // namespace battsim
