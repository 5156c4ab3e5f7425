// battsim's subcommands beside `run`; each takes the words after its own name.
#pragma once

#include <string>
#include <vector>

namespace battsim {
int fuzz_main(const std::vector<std::string>& args);
int sweep_main(const std::vector<std::string>& args);
}  // namespace battsim
