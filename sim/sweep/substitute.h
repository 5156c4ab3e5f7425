// `${NAME}` in a scenario's text, replaced by a point's values.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/sweep/plan.h"

namespace battsim::sweep {

struct Template {
  std::string text;
  std::string file;
};

// Checks the template against the plan: every `${NAME}` is a parameter (or
// `seed`), every parameter is used, every `${` is closed. Errors as
// FILE:LINE[:COL]: what is wrong.
std::vector<std::string> check_template(const Template& t, const Plan& plan);

// The text with each `${NAME}` replaced by its value; names not bound stay
// as they are (check_template refuses them first).
std::string substitute(const std::string& text, const std::vector<std::pair<std::string, std::string>>& bindings);

}  // namespace battsim::sweep
