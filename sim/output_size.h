// How large an output will grow, estimated before the run from what decides
// it (device time, rows, columns), so that a run that would fill the disk is
// refused at once rather than found out after hours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/clock.h"
#include "sim/observables.h"

namespace battsim {

// What one file may grow to unless --max-output says otherwise.
constexpr uint64_t kDefaultMaxOutputBytes = uint64_t{1} << 30;

// Sizes as people write them: 500000, 64k, 200MB, 1GiB, 2G (k, M, G, T, with
// or without B or iB, by powers of 1024); nullopt for anything else.
std::optional<uint64_t> parse_size(std::string_view text);
// "512 B", "64.0 KiB", "1.5 GiB".
std::string format_size(double bytes);

struct SizeEstimate {
  double bytes = 0;
  std::string how;  // what the estimate is made of, for the message
};

// The trace: a row per monitor pass (the monitor thread passes once every 5
// seconds when nothing else wakes it, and a row a minute while the system
// sleeps or has no power), or a row per `every`.
SizeEstimate estimate_trace(vh::Nanos length, std::optional<vh::Nanos> every, const std::vector<Observable>& columns);
// The logic analyser's dump: the 1-Wire bus at bit level dominates it, about
// 1.9 kB a second of device time while the driver polls the monitor.
SizeEstimate estimate_vcd(vh::Nanos length, vh::Nanos from, std::optional<vh::Nanos> dump_for);

}  // namespace battsim
