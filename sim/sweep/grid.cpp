/*
 * Computes a point from its number by reading the number as mixed-radix digits, so the grid itself
 * is never stored. shard_points picks numbers below point_count, and point_at turns each into a
 * seed and values.
 */
#include "sim/sweep/grid.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace battsim::sweep {

namespace {
std::optional<uint64_t> whole(const std::string& s) {
  // 18 digits stay below 2^64, so strtoull cannot overflow.
  if (s.empty() || s.size() > 18) return std::nullopt;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::strtoull(s.c_str(), nullptr, 10);
}
}  // namespace

std::optional<Shard> parse_shard(const std::string& text) {
  size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  auto k = whole(text.substr(0, slash));
  auto n = whole(text.substr(slash + 1));
  if (!k || !n || *k < 1 || *k > *n) return std::nullopt;
  return Shard{*k, *n};
}

uint64_t point_count(const Plan& plan) {
  uint64_t n = plan.seeds.size();
  for (const auto& p : plan.params) n *= p.values.size();
  return n;
}

// With 2 seeds and parameters of 2 and 3 values, index 7 takes seed 1 (rest 3), the last
// parameter's value 0 (rest 1) and the first's value 1. An empty list would divide by zero.
Point point_at(const Plan& plan, uint64_t index) {
  Point pt;
  pt.index = index;
  uint64_t rest = index;
  pt.seed = plan.seeds[rest % plan.seeds.size()];
  rest /= plan.seeds.size();
  pt.bindings.resize(plan.params.size());
  for (size_t i = plan.params.size(); i-- > 0;) {
    const auto& p = plan.params[i];
    pt.bindings[i] = {p.name, p.values[rest % p.values.size()]};
    rest /= p.values.size();
  }
  return pt;
}

std::vector<uint64_t> shard_points(const Plan& plan, Shard shard) {
  std::vector<uint64_t> out;
  for (uint64_t i = shard.k - 1; i < point_count(plan); i += shard.n) out.push_back(i);
  return out;
}

}  // namespace battsim::sweep
