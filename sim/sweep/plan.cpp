/*
 * Parses a plan's text line by line into a PlanResult. Each line goes by its first word to a
 * handler that checks it and stores it, or records an error and lets parsing go on, so one pass
 * can report several mistakes. Checks that need the whole plan run after the last line. The result
 * is moved out at the end, so a PlanParser serves a single parse.
 */
#include "sim/sweep/plan.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>

namespace battsim::sweep {

namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, ',')) out.push_back(trim(item));
  // getline yields nothing after a final comma, so the empty item is added here: "1,2," gives "1",
  // "2" and "", and the value and seed checks then refuse the empty one. An empty text gives no
  // items at all.
  if (!s.empty() && s.back() == ',') out.push_back({});
  return out;
}

bool is_name(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

// Values go into the scenario's words and into CSV cells unquoted.
bool is_value(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-'))
      return false;
  }
  return true;
}

bool parse_seed(const std::string& s, uint64_t* out) {
  // Up to 19 digits fit, since 9999999999999999999 is below 2^64.
  if (s.empty() || s.size() > 19) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  // strtoull sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  *out = std::strtoull(s.c_str(), nullptr, 10);
  return errno == 0;
}

// Keeps the slash, so that a relative path can be appended directly: "plans/a.plan" gives
// "plans/", and a bare file name gives an empty string.
std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

class PlanParser {
 public:
  PlanParser(const std::string& file) { result_.plan.file = file; }

  PlanResult parse(const std::string& text) {
    if (text.size() > kMaxPlanBytes) {
      error(0, "the plan is larger than " + std::to_string(kMaxPlanBytes) + " bytes");
      return std::move(result_);
    }
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
      ++line;
      // Without a '#', find gives npos and substr takes the whole line.
      std::string s = trim(raw.substr(0, raw.find('#')));
      if (!s.empty()) statement(line, s);
    }
    finish();
    return std::move(result_);
  }

 private:
  void error(int line, const std::string& what) {
    std::string message = result_.plan.file;
    if (line > 0) message.append(":").append(std::to_string(line));
    message.append(": ").append(what);
    result_.errors.push_back(std::move(message));
  }

  void statement(int line, const std::string& s) {
    size_t space = s.find_first_of(" \t");
    std::string word = s.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : trim(s.substr(space));
    if (word == "scenario") scenario(line, rest);
    else if (word == "param") param(line, rest);
    else if (word == "seeds") seeds(line, rest);
    else error(line, "unknown word '" + word + "' (a plan has scenario, param and seeds lines)");
  }

  void scenario(int line, const std::string& path) {
    if (have_scenario_) return error(line, "a plan names one scenario");
    if (path.empty() || path.find_first_of(" \t") != std::string::npos)
      return error(line, "scenario needs one path");
    // Set once the path is accepted, so a malformed scenario line also brings the "names no
    // scenario" error from finish.
    have_scenario_ = true;
    result_.plan.scenario_path = path[0] == '/' ? path : folder_of(result_.plan.file) + path;
  }

  void param(int line, const std::string& rest) {
    size_t eq = rest.find('=');
    if (eq == std::string::npos) return error(line, "param needs NAME = VALUE, VALUE, ...");
    std::string name = trim(rest.substr(0, eq));
    if (!is_name(name)) return error(line, "bad parameter name '" + name + "' (letters, digits and _)");
    // The point's seed is bound under this name beside the parameters, and substitute takes the
    // first binding that matches, so a parameter of this name would hide it.
    if (name == "seed") return error(line, "'seed' is given by a seeds line");
    for (const auto& p : result_.plan.params) {
      if (p.name == name) return error(line, "parameter '" + name + "' is given twice (first on line " +
                                                 std::to_string(p.line) + ")");
    }
    Parameter p{name, {}, line};
    // Duplicates are found by their text: "1" and "1.0" count as two values.
    std::set<std::string> seen;
    for (const auto& v : split_list(rest.substr(eq + 1))) {
      if (!is_value(v)) return error(line, "bad value '" + v + "' for '" + name + "' (letters, digits and . _ % + -)");
      if (!seen.insert(v).second) return error(line, "value '" + v + "' of '" + name + "' is given twice");
      p.values.push_back(v);
    }
    if (p.values.empty()) return error(line, "parameter '" + name + "' has no values");
    result_.plan.params.push_back(std::move(p));
  }

  void seeds(int line, const std::string& rest) {
    if (have_seeds_) return error(line, "a plan has one seeds line");
    // Set before the items are checked, so a second seeds line is refused even when the first one
    // was bad.
    have_seeds_ = true;
    std::vector<uint64_t> out;
    std::set<uint64_t> seen;
    for (const auto& item : split_list(rest)) {
      size_t dots = item.find("..");
      uint64_t a = 0, b = 0;
      // A single number becomes a range of one: "7" gives a = b = 7.
      bool ok = dots == std::string::npos ? parse_seed(item, &a) && (b = a, true)
                                          : parse_seed(item.substr(0, dots), &a) && parse_seed(item.substr(dots + 2), &b);
      if (!ok || b < a) return error(line, "bad seed '" + item + "' (a number, or a range A..B)");
      // b - a is one less than the count, so 0..999999 passes and 0..1000000 does not. The test
      // relies on b >= a, checked above, as the unsigned difference would wrap otherwise, and it
      // must precede the loop that stores each seed.
      if (b - a >= kMaxPoints) return error(line, "seed range '" + item + "' is too long");
      for (uint64_t s = a;; ++s) {
        if (!seen.insert(s).second) return error(line, "seed " + std::to_string(s) + " is given twice");
        out.push_back(s);
        if (s == b) break;
      }
    }
    if (out.empty()) return error(line, "seeds needs at least one seed");
    // Replaces the default list of seed 1, which stays when the plan has no seeds line.
    result_.plan.seeds = std::move(out);
  }

  void finish() {
    if (!have_scenario_) error(0, "the plan names no scenario (scenario PATH)");
    uint64_t points = result_.plan.seeds.size();
    for (const auto& p : result_.plan.params) {
      // Testing the product after each factor stops it long before it could wrap: 4 seeds with two
      // parameters of 1000 values reach 4000 and then 4000000, which is reported on the second
      // parameter's line.
      points *= p.values.size();
      if (points > kMaxPoints) {
        error(p.line, "the grid has more than " + std::to_string(kMaxPoints) + " points");
        return;
      }
    }
  }

  PlanResult result_;
  bool have_scenario_ = false, have_seeds_ = false;
};

}  // namespace

PlanResult parse_plan(const std::string& text, const std::string& file) { return PlanParser(file).parse(text); }

}  // namespace battsim::sweep
