// The summary a person reads after a run.
#pragma once

#include <cstdio>
#include <string>

#include "sim/runner.h"

namespace battsim {

void print_summary(FILE* out, const std::string& title, const RunReport& report);

}  // namespace battsim
