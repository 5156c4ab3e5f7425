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
  std::string file = {};  // an included file's path; empty for the scenario's own file
};

struct ParseResult {
  Scenario scenario;
  std::vector<ParseError> errors;  // in file order, at most kMaxKeptErrors of them
  size_t more_errors = 0;          // errors found beyond those kept
  bool ok() const { return errors.empty() && more_errors == 0; }
  size_t error_count() const { return errors.size() + more_errors; }
};

// Garbage gives an error a line; beyond this many only their number is kept.
constexpr size_t kMaxKeptErrors = 1000;
// What repeated blocks may expand to, so that a typing slip in N cannot
// exhaust the memory.
constexpr size_t kMaxTimelineStatements = 200000;

// `include FILE` reads FILE relative to the directory of `file`.
ParseResult parse_scenario(std::string_view text, std::string file);

// "FILE:LINE:COL: message" (the included file's path where the error is in one)
std::string format_error(const std::string& file, const ParseError& e);

}  // namespace battsim
