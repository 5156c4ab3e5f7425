/*
 * Reads size limits as people write them, prints sizes, and predicts how many bytes a trace or a
 * dump will take. Both estimates return the bytes together with a phrase naming the figures behind
 * them. They are plain arithmetic on device time and columns, with no shared state.
 */
#include "sim/output_size.h"

#include <cmath>
#include <cstdio>

namespace battsim {

namespace {

constexpr vh::Nanos kPassInterval = vh::seconds(5);
// Measured on the default world: 6.8 MB of dump an hour.
constexpr double kVcdBytesPerSecond = 1900.0;


std::string count_text(double n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.0f", n);
  return buf;
}

}  // namespace

std::optional<uint64_t> parse_size(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // Fifteen digits at most, so the sum below cannot overflow 64 bits.
  if (i == 0 || i > 15) return std::nullopt;
  uint64_t n = 0;
  for (size_t k = 0; k < i; ++k) n = n * 10 + static_cast<uint64_t>(text[k] - '0');
  std::string_view unit = text.substr(i);
  static const struct {
    std::string_view letter;
    int shift;
  } kUnits[] = {{"", 0}, {"k", 10}, {"K", 10}, {"M", 20}, {"G", 30}, {"T", 40}};
  for (const auto& u : kUnits) {
    for (std::string_view suffix : {"", "B", "iB"}) {
      if (u.letter.empty() && suffix == "iB") continue;
      // The exact length keeps letter and suffix from overlapping or leaving text between them:
      // `GiB` is G plus iB, 1 + 2 characters.
      if (unit.size() == u.letter.size() + suffix.size() && unit.starts_with(u.letter) && unit.ends_with(suffix)) {
        // Refuses what the shift would push out of 64 bits: 16777215T still fits, 16777216T does
        // not.
        if (u.shift > 0 && n > (UINT64_MAX >> u.shift)) return std::nullopt;
        return n << u.shift;
      }
    }
  }
  return std::nullopt;
}

std::string format_size(double bytes) {
  static const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int u = 0;
  while (bytes >= 1024.0 && u < 6) bytes /= 1024.0, ++u;
  char buf[48];
  if (u == 0) std::snprintf(buf, sizeof buf, "%.0f B", bytes);
  else std::snprintf(buf, sizeof buf, "%.1f %s", bytes, kUnits[u]);
  return buf;
}

// An hour without `every` gives 3600 / 5 + 2 = 722 rows. The time takes 3 + 6 = 9 characters, and
// the columns soc and led1 add 8 + 3, so 722 x 20 = 14440 bytes.
SizeEstimate estimate_trace(vh::Nanos length, std::optional<vh::Nanos> every, const std::vector<Observable>& columns) {
  double rows = every ? std::floor(static_cast<double>(length) / static_cast<double>(*every)) + 2
                      : std::ceil(static_cast<double>(length) / static_cast<double>(kPassInterval)) + 2;
  // t in seconds with three places and a comma; most fields a few digits,
  // the cell's decimals about eight characters.
  double row = std::floor(std::log10(std::max(1.0, vh::to_seconds(length)))) + 6;
  for (const auto& c : columns) row += is_decimal(c.kind) ? 8 : 3;
  SizeEstimate e;
  e.bytes = rows * row;
  e.how = count_text(rows) + " rows of about " + count_text(row) + " bytes";
  return e;
}

SizeEstimate estimate_vcd(vh::Nanos length, vh::Nanos from, std::optional<vh::Nanos> dump_for) {
  vh::Nanos span = from >= length ? 0 : length - from;
  if (dump_for && *dump_for < span) span = *dump_for;
  SizeEstimate e;
  e.bytes = vh::to_seconds(span) * kVcdBytesPerSecond;
  e.how = "about 1.9 kB a second of device time over " + count_text(vh::to_seconds(span)) + " s";
  return e;
}

}  // namespace battsim
