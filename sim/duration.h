// Device-time durations as people write them: 250ms, 90s, 15m, 2h, 1d, 1h30m;
// a bare number is seconds.
#pragma once

#include <optional>
#include <string_view>

#include "platform/kernel/clock.h"

namespace battsim {

std::optional<vh::Nanos> parse_duration(std::string_view text);

}  // namespace battsim
