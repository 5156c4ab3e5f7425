#include <cstdio>

#include "sim/subcommands.h"

namespace battsim {

int fuzz_main(const std::vector<std::string>&) {
  std::fprintf(stderr, "battsim: the fuzz command is not in this build\n");
  return 2;
}

}  // namespace battsim
