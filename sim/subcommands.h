// battsim's other commands: `battsim fuzz ...` and `battsim sweep ...`. Each
// gets the words after its own name, parses its own options (its own --help
// among them) and returns the exit status: 0 all held, 1 a failure found,
// 2 cannot run.
#pragma once

#include <string>
#include <vector>

namespace battsim {

int fuzz_main(const std::vector<std::string>& args);
int sweep_main(const std::vector<std::string>& args);

}  // namespace battsim
