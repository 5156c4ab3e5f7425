// libFuzzer: the scenario parser takes any bytes and either reads a scenario
// or names FILE:LINE:COL errors; it never crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  battsim::ParseResult r = battsim::parse_scenario(text, "fuzz.scn");
  for (const auto& e : r.errors) (void)battsim::format_error("fuzz.scn", e);
  return 0;
}
