// Numbers as scenarios write them: decimal (optionally signed, optionally with
// a fraction) or hexadecimal with a 0x prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace battsim {

// Decimal or 0x-hexadecimal; a fraction only in decimal. Nothing else on the
// text: "12abc", "0x", "1.2.3" and "" are not numbers.
std::optional<double> parse_number(std::string_view text);

// A whole number (decimal or 0x-hexadecimal) within [min, max].
std::optional<int64_t> parse_integer(std::string_view text, int64_t min, int64_t max);

}  // namespace battsim
