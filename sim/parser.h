// Reads the scenario language. Every error names FILE:LINE:COL and what is
// wrong; a scenario with any error is not run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/scenario.h"

namespace battsim {

struct ParseError {
  int line;
  int column;
  std::string message;
};

struct ParseResult {
  Scenario scenario;
  std::vector<ParseError> errors;  // in file order
  bool ok() const { return errors.empty(); }
};

ParseResult parse_scenario(std::string_view text, std::string file);

// "FILE:LINE:COL: message"
std::string format_error(const std::string& file, const ParseError& e);

}  // namespace battsim
