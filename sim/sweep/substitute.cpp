/*
 * Finds `${NAME}` references and either checks them against a plan or replaces them. Both
 * functions walk the text through each_reference, so they agree on what a reference is and where
 * it ends.
 */
#include "sim/sweep/substitute.h"

namespace battsim::sweep {

namespace {

struct Reference {
  size_t begin, end;  // of `${NAME}`, end one past the `}`
  std::string name;
  bool closed;
};

// Calls `fn` for each `${...}` in the text, in order.
template <typename Fn>
void each_reference(const std::string& text, Fn fn) {
  size_t at = 0;
  while ((at = text.find("${", at)) != std::string::npos) {
    // A newline also ends the search, so an unclosed `${` cannot swallow later lines.
    size_t close = text.find_first_of("}\n", at + 2);
    bool closed = close != std::string::npos && text[close] == '}';
    size_t end = closed ? close + 1 : (close == std::string::npos ? text.size() : close);
    // In "x${ab}" begin is 1, close 5 and end 6, so the name is the 2 characters from 3.
    fn(Reference{at, end, text.substr(at + 2, (closed ? close : end) - at - 2), closed});
    at = end;
  }
}

// Line and column count from 1, the column in bytes.
std::string where(const Template& t, size_t offset) {
  int line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (t.text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return t.file + ":" + std::to_string(line) + ":" + std::to_string(offset - line_start + 1);
}

}  // namespace

std::vector<std::string> check_template(const Template& t, const Plan& plan) {
  std::vector<std::string> errors;
  std::set<std::string> used;
  each_reference(t.text, [&](const Reference& r) {
    if (!r.closed) {
      errors.push_back(where(t, r.begin) + ": '${' without its '}'");
      return;
    }
    bool known = r.name == "seed";
    for (const auto& p : plan.params) known = known || p.name == r.name;
    if (!known) errors.push_back(where(t, r.begin) + ": ${" + r.name + "} is not a parameter of " + plan.file);
    used.insert(r.name);
  });
  for (const auto& p : plan.params) {
    if (!used.count(p.name)) {
      errors.push_back(plan.file + ":" + std::to_string(p.line) + ": parameter '" + p.name + "' is not used in " +
                       t.file + " (no ${" + p.name + "})");
    }
  }
  return errors;
}

std::string substitute(const std::string& text, const std::vector<std::pair<std::string, std::string>>& bindings) {
  std::string out;
  // The end of the input already written out. A reference left alone does not move it, so its text
  // goes out with the next append. Inserted values are not searched for references, as the walk is
  // over the input.
  size_t copied = 0;
  each_reference(text, [&](const Reference& r) {
    if (!r.closed) return;
    for (const auto& [name, value] : bindings) {
      if (name != r.name) continue;
      out.append(text, copied, r.begin - copied);
      out += value;
      copied = r.end;
      break;
    }
  });
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace battsim::sweep
