// libFuzzer: any short scenario that parses runs to its end on a fresh
// handheld without crashing the simulator or the driver.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/parser.h"
#include "sim/runner.h"

namespace {
// Short scenarios only: a few minutes of device time keep a run fast.
constexpr vh::Nanos kLongest = vh::minutes(10);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  battsim::ParseResult r = battsim::parse_scenario(text, "fuzz.scn");
  if (!r.ok() || !battsim::check_available(r.scenario).empty()) return 0;
  if (r.scenario.end && *r.scenario.end > kLongest) return 0;
  for (const auto& s : r.scenario.timeline) {
    if (s.at > kLongest || (s.action == battsim::Action::Expect && s.expect->duration > kLongest)) return 0;
  }
  battsim::RunOptions opt;
  (void)battsim::run_scenario(r.scenario, opt);
  return 0;
}
