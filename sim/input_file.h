// Reads a scenario (or an included file) as battsim accepts one: a regular
// file of at most 16 MiB, or "-" for standard input under the same limit.
// Anything else is refused at once with the reason, before a byte is read
// from a device or a pipe that might never end.
#pragma once

#include <cstddef>
#include <string>

namespace battsim {

constexpr size_t kMaxScenarioBytes = size_t{16} << 20;

struct InputText {
  bool ok = false;
  std::string text;   // without a leading UTF-8 byte-order mark
  std::string error;  // "is a directory", "not a regular file", "larger than 16 MiB", the OS's reason
};

InputText read_scenario_input(const std::string& path);

// True when both paths name the same file: one that exists (however spelled,
// or linked to), or one that a write would make in the same directory.
bool same_file(const std::string& a, const std::string& b);

}  // namespace battsim
