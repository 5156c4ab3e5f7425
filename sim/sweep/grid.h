// The points of a plan's grid, numbered from 0: the first parameter varies
// slowest, the seed fastest. A shard K of N holds the points whose number
// leaves K-1 when divided by N, so that neighbouring (similar, equally long)
// points spread over the shards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sweep/plan.h"

namespace battsim::sweep {

struct Point {
  uint64_t index = 0;
  std::vector<std::pair<std::string, std::string>> bindings;  // NAME, value, in the plan's order
  uint64_t seed = 1;
};

struct Shard {
  uint64_t k = 1, n = 1;  // the K-th of N, 1 <= K <= N
};

// "K/N" with 1 <= K <= N; nullopt otherwise.
std::optional<Shard> parse_shard(const std::string& text);

uint64_t point_count(const Plan& plan);
Point point_at(const Plan& plan, uint64_t index);
// The numbers of the points in a shard, in order.
std::vector<uint64_t> shard_points(const Plan& plan, Shard shard);

}  // namespace battsim::sweep
