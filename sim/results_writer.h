// Results for machines: a JSON summary with every expectation's verdict, and
// a JUnit XML report with a test case per expectation for CI servers.
#pragma once

#include <ostream>
#include <string>

#include "sim/runner.h"

namespace battsim {

void write_json(std::ostream& out, const std::string& title, const RunReport& report);
void write_junit(std::ostream& out, const std::string& title, const RunReport& report);
// Every observable with its description, unit, scale and type (battsim
// --fields --json), so that a script can label a trace's columns.
void write_fields_json(std::ostream& out, const std::vector<FieldHelp>& fields);

// Text made safe for either format: bytes that are not UTF-8 become U+FFFD,
// and (for XML) control characters other than tab and newline are dropped.
std::string valid_utf8(const std::string& text);

}  // namespace battsim
