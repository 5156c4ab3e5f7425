// battsim's subcommands beside running a scenario; each parses its own
// options (args exclude the subcommand's word) and returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace battsim {
int fuzz_main(const std::vector<std::string>& args);
int sweep_main(const std::vector<std::string>& args);
}  // namespace battsim
