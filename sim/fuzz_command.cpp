// battsim fuzz: seeded hostile schedules on fresh virtual handhelds, held to
// the driver's invariants; a failing seed reproduces, and shrinks to a
// scenario.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "sim/fuzz/campaign.h"
#include "sim/fuzz/invariants.h"
#include "sim/fuzz/shrink.h"
#include "sim/interruption.h"
#include "sim/progress.h"
#include "sim/subcommands.h"

namespace battsim {

namespace {

using namespace battsim::fuzz;

struct FuzzArgs {
  uint64_t schedules = 100;
  uint64_t seed = 1;
  double hours = 3;
  int jobs = 1;
  std::string trace, shrink, print, known, invariant, json, floors;
  bool quiet = false;
};

using Known = std::set<std::pair<uint64_t, std::string>>;

// Calls `each` with every line of the file, a '#' and what follows it cut
// off; false when the file cannot be read.
template <typename Each>
bool for_each_line(const std::string& path, Each each) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line.substr(0, line.find('#')));
    each(l);
  }
  return true;
}

// Lines "SEED INVARIANT"; '#' starts a comment.
std::optional<Known> read_known(const std::string& path) {
  Known known;
  if (path.empty()) return known;
  bool read = for_each_line(path, [&](std::istringstream& l) {
    uint64_t seed;
    std::string invariant;
    if (l >> seed >> invariant) known.insert({seed, invariant});
  });
  if (!read) return std::nullopt;
  return known;
}

void print_violation(const Outcome& o, const Violation& v, bool known) {
  std::printf("seed %llu: %s at %s: %s%s%s\n", static_cast<unsigned long long>(o.seed), v.invariant.c_str(),
              scenario_time(v.at).c_str(), v.what.c_str(), known ? " [known]" : "",
              o.unfinished ? " [cut short]" : "");
}

void print_figures(const Figures& f, double wall, size_t failing, uint64_t violations) {
  std::printf("%llu schedules, %.0f device hours in %.1f s (%.1f schedules/s)\n",
              static_cast<unsigned long long>(f.schedules), static_cast<double>(f.device_time) / 3.6e12, wall,
              wall > 0 ? static_cast<double>(f.schedules) / wall : 0.0);
  std::printf("  monitor passes %llu, measurements %llu, suspends %llu (%llu inside a refresh), faults injected %llu, "
              "events %llu, client calls %llu\n",
              static_cast<unsigned long long>(f.passes), static_cast<unsigned long long>(f.measurements),
              static_cast<unsigned long long>(f.suspends), static_cast<unsigned long long>(f.refresh_suspends),
              static_cast<unsigned long long>(f.faults),
              static_cast<unsigned long long>(f.events), static_cast<unsigned long long>(f.client_calls));
  std::printf("  invariants checked %llu; %llu violations in %zu schedules\n", static_cast<unsigned long long>(f.checks),
              static_cast<unsigned long long>(violations), failing);
}

void print_coverage(const Figures& f) {
  std::printf("  coverage:\n");
  for (const auto& [name, rate] : coverage_rates(f)) std::printf("    %-44s %.4g\n", name.c_str(), rate);
}

// Lines "MINIMUM NAME", NAME as the coverage table prints it; '#' starts a
// comment.
std::optional<std::vector<std::pair<double, std::string>>> read_floors(const std::string& path) {
  std::vector<std::pair<double, std::string>> floors;
  bool read = for_each_line(path, [&](std::istringstream& l) {
    double minimum;
    std::string name;
    if (!(l >> minimum)) return;
    l >> std::ws;
    std::getline(l, name);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    if (!name.empty()) floors.emplace_back(minimum, name);
  });
  if (!read) return std::nullopt;
  return floors;
}

// Every floor the campaign's coverage falls below, printed; their number.
int check_floors(const Figures& f, const std::vector<std::pair<double, std::string>>& floors) {
  std::map<std::string, double> rates;
  for (const auto& [name, rate] : coverage_rates(f)) rates[name] = rate;
  int below = 0;
  for (const auto& [minimum, name] : floors) {
    auto it = rates.find(name);
    double rate = it == rates.end() ? 0.0 : it->second;
    if (rate < minimum) {
      std::printf("coverage below its floor: %s %.4g < %.4g%s\n", name.c_str(), rate, minimum,
                  it == rates.end() ? " (not measured)" : "");
      ++below;
    }
  }
  return below;
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\', out += ch;
    else if (static_cast<unsigned char>(ch) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", ch);
      out += buf;
    } else out += ch;
  }
  return out + "\"";
}

std::string json_number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// The campaign's figures, its coverage and its violations as one JSON object.
bool write_json(const std::string& path, const FuzzArgs& a, const Figures& f, double wall,
                const std::vector<Outcome>& outcomes, const std::string& interrupted_by) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  auto u = [](uint64_t v) { return std::to_string(v); };
  out << "{\n  \"seed\": " << a.seed << ",\n  \"schedules\": " << f.schedules << ",\n  \"hours_per_schedule\": "
      << json_number(a.hours) << ",\n  \"device_hours\": " << json_number(static_cast<double>(f.device_time) / 3.6e12)
      << ",\n  \"wall_seconds\": " << json_number(wall) << ",\n  \"interrupted\": " << (interrupted_by.empty() ? "false" : "true");
  if (!interrupted_by.empty()) out << ",\n  \"interrupted_by\": " << json_string(interrupted_by);
  out << ",\n  \"unfinished_seeds\": [";
  const char* comma = "";
  for (const Outcome& o : outcomes) {
    if (o.unfinished) out << comma << o.seed, comma = ", ";
  }
  out << "],\n  \"figures\": {\"monitor_passes\": " << u(f.passes)
      << ", \"measurements\": " << u(f.measurements) << ", \"suspends\": " << u(f.suspends)
      << ", \"refresh_suspends\": " << u(f.refresh_suspends) << ", \"faults\": " << u(f.faults)
      << ", \"events\": " << u(f.events) << ", \"client_calls\": " << u(f.client_calls)
      << ", \"checks\": " << u(f.checks) << "},\n  \"coverage\": {\n    \"counts\": {";
  const char* sep = "";
  for (const auto& [name, n] : f.counts) out << sep << json_string(name) << ": " << n, sep = ", ";
  out << "},\n    \"device_seconds\": {";
  sep = "";
  for (const auto& [name, t] : f.times) out << sep << json_string(name) << ": " << json_number(static_cast<double>(t) / 1e9), sep = ", ";
  out << "},\n    \"rates\": {";
  sep = "";
  for (const auto& [name, rate] : coverage_rates(f)) out << sep << json_string(name) << ": " << json_number(rate), sep = ", ";
  out << "}\n  },\n  \"violations\": [";
  sep = "";
  for (const Outcome& o : outcomes) {
    for (const Violation& v : o.violations) {
      out << sep << "\n    {\"seed\": " << o.seed << ", \"invariant\": " << json_string(v.invariant)
          << ", \"at_seconds\": " << json_number(static_cast<double>(v.at) / 1e9) << ", \"what\": " << json_string(v.what)
          << (o.unfinished ? ", \"cut_short\": true" : "") << "}";
      sep = ",";
    }
  }
  out << "\n  ]\n}\n";
  return static_cast<bool>(out);
}

int write_shrunk(const Schedule& s, const Violation& v, const std::string& path) {
  std::printf("shrinking seed %llu (%s)...\n", static_cast<unsigned long long>(s.seed), v.invariant.c_str());
  auto shrunk = shrink(s, v.invariant);
  if (!shrunk) {
    std::fprintf(stderr, "battsim fuzz: seed %llu did not fail %s again\n", static_cast<unsigned long long>(s.seed),
                 v.invariant.c_str());
    return 2;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << shrunk->scenario;
  if (!out) {
    std::fprintf(stderr, "battsim fuzz: cannot write '%s'\n", path.c_str());
    return 2;
  }
  std::printf("%s: %zu of %zu events (%d runs); %s\n", path.c_str(), shrunk->schedule.events.size(),
              shrunk->from_events, shrunk->runs,
              !shrunk->plain            ? "needs events the scenario language cannot say (kept as comments)"
              : shrunk->scenario_fails ? "battsim reports its failure"
                                       : "battsim does not report it by itself");
  return 0;
}

}  // namespace

int fuzz_main(const std::vector<std::string>& args) {
  CLI::App app{"Runs seeded hostile schedules on fresh virtual handhelds and holds the driver to its invariants.",
               "battsim fuzz"};
  FuzzArgs a;
  app.add_option("--schedules", a.schedules, "number of schedules (seeds SEED, SEED+1, ...)")
      ->check(CLI::Range(1ull, 100000000ull))
      ->capture_default_str();
  app.add_option("--seed", a.seed, "seed of the first schedule")->capture_default_str();
  app.add_option("--hours", a.hours, "device hours per schedule (up to a week)")
      ->check(CLI::Range(0.01, 168.0))
      ->capture_default_str();
  app.add_option("--jobs,-j", a.jobs, "worker processes")->check(CLI::Range(1, 256))->capture_default_str();
  app.add_option("--trace", a.trace, "CSV trace of a single schedule, a row per monitor pass");
  app.add_option("--shrink", a.shrink, "shrink the first failing schedule to this scenario file");
  app.add_option("--invariant", a.invariant, "with --shrink: the invariant to shrink for (default: the first broken)");
  app.add_option("--print", a.print,
                 "write the schedule of --seed to this file as a scenario that replays its run (its header says how "
                 "to run it), and run nothing");
  app.add_flag("--quiet", a.quiet, "no progress display");
  app.add_option("--json", a.json, "write the campaign's figures, coverage and violations to this JSON file");
  app.add_option("--floors", a.floors,
                 "file of coverage floors, a line 'MINIMUM NAME' each (NAME as printed under coverage): "
                 "coverage below one is a failure")
      ->check(CLI::ExistingFile);
  app.add_option("--known", a.known,
                 "file of known violations, a line 'SEED INVARIANT' each: reported, but not a failure")
      ->check(CLI::ExistingFile);
  app.footer("Invariants: " + [] {
    std::string s;
    for (const auto& n : invariant_names()) s += (s.empty() ? "" : ", ") + n;
    return s;
  }() + ".\nExit status: 0 no violation (and coverage above every floor), 1 a violation or coverage below a floor, 2 bad usage.");
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  auto known = read_known(a.known);
  if (!known) {
    std::fprintf(stderr, "battsim fuzz: cannot read '%s'\n", a.known.c_str());
    return 2;
  }
  auto is_known = [&](const Outcome& o, const Violation& v) { return known->count({o.seed, v.invariant}) != 0; };
  std::vector<std::pair<double, std::string>> floors;
  if (!a.floors.empty()) {
    auto read = read_floors(a.floors);
    if (!read) {
      std::fprintf(stderr, "battsim fuzz: cannot read '%s'\n", a.floors.c_str());
      return 2;
    }
    floors = *read;
  }
  if (!a.trace.empty() && a.schedules != 1) {
    std::fprintf(stderr, "battsim fuzz: --trace needs --schedules 1\n");
    return 2;
  }
  if (!a.print.empty()) {
    errno = 0;
    std::vector<std::string> dropped;
    std::string text = schedule_text(generate_schedule(a.seed, a.hours), &dropped);
    std::ofstream out(a.print, std::ios::binary | std::ios::trunc);
    if (out) out << text;
    if (out) out.close();
    if (!out) {
      std::fprintf(stderr, "battsim fuzz: cannot write '%s'%s%s\n", a.print.c_str(), errno ? ": " : "",
                   errno ? std::strerror(errno) : "");
      return 2;
    }
    if (!dropped.empty()) {
      std::fprintf(stderr,
                   "battsim fuzz: warning: %s does not replay the campaign's run: "
                   "the scenario language cannot say %zu %s:\n",
                   a.print.c_str(), dropped.size(), dropped.size() == 1 ? "event" : "events");
      for (const std::string& d : dropped) std::fprintf(stderr, "  %s\n", d.c_str());
    }
    return 0;
  }

  auto start = std::chrono::steady_clock::now();
  std::vector<Outcome> outcomes;
  bool interrupted = false;
  if (!a.trace.empty()) {
    std::ofstream trace(a.trace, std::ios::binary | std::ios::trunc);
    if (!trace) {
      std::fprintf(stderr, "battsim fuzz: cannot write '%s'\n", a.trace.c_str());
      return 2;
    }
    catch_interruptions();
    RunResult r = run_schedule(generate_schedule(a.seed, a.hours), {false, {}, &trace, &interruption()});
    outcomes.push_back({a.seed, r.interrupted, r.figures, r.violations});
    interrupted = r.interrupted;
    for (const Violation& v : r.violations) print_violation(outcomes.back(), v, is_known(outcomes.back(), v));
  } else {
    CampaignOptions opt{a.schedules, a.seed, a.hours, a.jobs};
    // Ctrl-C or SIGTERM: the schedules that finished are kept and counted;
    // those under way stop at their next consistent moment and come back
    // unfinished.
    opt.stop = &interruption();
    Progress progress(stderr, !a.quiet);
    catch_interruptions();
    run_campaign(opt, [&](const Outcome& o) {
      outcomes.push_back(o);
      if (!o.violations.empty()) progress.finish();
      for (const Violation& v : o.violations) print_violation(o, v, is_known(o, v));
      std::fflush(stdout);
      progress.update_items(outcomes.size(), a.schedules, "schedules");
    });
    interrupted = interruption() != 0;
    progress.finish();
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  Figures total;
  size_t failing = 0, cut = 0;
  uint64_t violations = 0, unknown = 0;
  std::map<std::string, uint64_t> by_invariant;
  for (const Outcome& o : outcomes) {
    // A schedule cut short is neither clean nor failing: what it saw before
    // the stop is printed above, and its figures are not the campaign's.
    if (o.unfinished) {
      ++cut;
      continue;
    }
    total.add(o.figures);
    if (!o.violations.empty()) ++failing;
    violations += o.violations.size();
    for (const Violation& v : o.violations) {
      ++by_invariant[v.invariant];
      if (!is_known(o, v)) ++unknown;
    }
  }
  if (interrupted) {
    std::printf("interrupted by %s after %zu of %llu schedules; %zu cut short, not judged\n",
                interruption_name().c_str(), outcomes.size() - cut, static_cast<unsigned long long>(a.schedules), cut);
  }
  print_figures(total, wall, failing, violations);
  for (const auto& [name, n] : by_invariant) std::printf("  %-26s %llu\n", name.c_str(), static_cast<unsigned long long>(n));
  if (!a.known.empty()) std::printf("  %llu violations not in %s\n", static_cast<unsigned long long>(unknown), a.known.c_str());
  print_coverage(total);
  int below = check_floors(total, floors);
  if (!a.json.empty() && !write_json(a.json, a, total, wall, outcomes, interrupted ? interruption_name() : std::string())) {
    std::fprintf(stderr, "battsim fuzz: cannot write '%s'\n", a.json.c_str());
    return 2;
  }

  if (!a.shrink.empty() && !interrupted) {
    for (const Outcome& o : outcomes) {
      auto v = std::find_if(o.violations.begin(), o.violations.end(),
                            [&](const Violation& x) { return a.invariant.empty() || x.invariant == a.invariant; });
      if (v == o.violations.end()) continue;
      int code = write_shrunk(generate_schedule(o.seed, a.hours), *v, a.shrink);
      if (code != 0) return code;
      break;
    }
  }
  if (interrupted) return interrupted_exit_status();
  return unknown == 0 && below == 0 ? 0 : 1;
}

}  // namespace battsim
