#include <cstdio>

#include "sim/subcommands.h"

namespace battsim {

int sweep_main(const std::vector<std::string>&) {
  std::fprintf(stderr, "battsim: the sweep command is not in this build\n");
  return 2;
}

}  // namespace battsim
