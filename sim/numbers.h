// Numbers as scenarios write them: decimal (optionally signed, optionally with
// a fraction) or hexadecimal with a 0x prefix; and decimals as battsim writes
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace battsim {

// Decimal or 0x-hexadecimal; a fraction only in decimal. Nothing else on the
// text: "12abc", "0x", "1.2.3" and "" are not numbers.
std::optional<double> parse_number(std::string_view text);

// A whole number (decimal or 0x-hexadecimal) within [min, max].
std::optional<int64_t> parse_integer(std::string_view text, int64_t min, int64_t max);

// `v` with `places` decimal places written at `p`, as printf's "%.*f" writes
// it in the "C" locale into a buffer of max + 1 characters (max at most 63):
// at most `max` characters, no terminating zero. Returns the end of the text.
char* write_fixed(char* p, double v, int places, size_t max);

}  // namespace battsim
