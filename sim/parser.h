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
  // The reading stopped at the kMaxKeptErrors-th error: what follows it was
  // not read (every line of it might be another error, and reading them all
  // would take time out of proportion).
  bool errors_stopped_reading = false;
  bool ok() const { return errors.empty() && more_errors == 0; }
  size_t error_count() const { return errors.size() + more_errors; }
};

// Garbage gives an error a line; at this many the reading stops.
constexpr size_t kMaxKeptErrors = 1000;
// No statement has more words than this (eeprom with 32 bytes has 35); a line
// with more is an error without splitting all of it.
constexpr size_t kMaxWords = 64;
// What a scenario may expand to, its repeated blocks' repetitions and its
// included files (each time it is included) counted as they are read, so that
// a typing slip in N or includes that fan out are refused at once, in bounded
// memory. Reading stops at the first limit passed.
constexpr size_t kMaxStatements = 50000;
constexpr size_t kMaxIncludes = 1000;  // `include` statements read, in all
constexpr size_t kMaxIncludedBytes = size_t{16} << 20;  // the included files' text, in all

// `include FILE` reads FILE relative to the directory of `file`.
ParseResult parse_scenario(std::string_view text, std::string file);

// "FILE:LINE:COL: message" (the included file's path where the error is in one)
std::string format_error(const std::string& file, const ParseError& e);

}  // namespace battsim
