#include "sim/fuzz/shrink.h"

#include <algorithm>

#include "sim/parser.h"
#include "sim/runner.h"

namespace battsim::fuzz {

namespace {

class Shrinker {
 public:
  Shrinker(const Schedule& base, std::string invariant, int max_runs)
      : base_(base), invariant_(std::move(invariant)), max_runs_(max_runs) {}

  // The violation when these events still fail the invariant.
  std::optional<Violation> fails(const std::vector<Event>& events) {
    if (runs_ >= max_runs_) return std::nullopt;
    ++runs_;
    Schedule s = base_;
    s.events = events;
    Outcome o = run_isolated(s, {true, invariant_, nullptr});
    for (const Violation& v : o.violations) {
      if (v.invariant == invariant_) return v;
    }
    return std::nullopt;
  }

  // Zeller's ddmin over the events, trying complements of ever smaller chunks.
  std::vector<Event> ddmin(std::vector<Event> items) {
    size_t n = 2;
    while (items.size() >= 2 && runs_ < max_runs_) {
      size_t chunk = (items.size() + n - 1) / n;
      bool reduced = false;
      for (size_t start = 0; start < items.size(); start += chunk) {
        std::vector<Event> rest(items.begin(), items.begin() + static_cast<long>(start));
        rest.insert(rest.end(), items.begin() + static_cast<long>(std::min(items.size(), start + chunk)), items.end());
        if (fails(rest)) {
          items = std::move(rest);
          n = std::max<size_t>(n - 1, 2);
          reduced = true;
          break;
        }
      }
      if (!reduced) {
        if (n >= items.size()) break;
        n = std::min(items.size(), n * 2);
      }
    }
    if (items.size() == 1) {
      std::vector<Event> none;
      if (fails(none)) return none;
    }
    return items;
  }

  int runs() const { return runs_; }
  Schedule base_;

 private:
  std::string invariant_;
  int max_runs_;
  int runs_ = 0;
};

// What the run of these events did, each as a scenario statement when it is
// one (a trigger's moment included): the plain-scenario form of the run.
std::vector<Event> as_statements(const RunResult& r) {
  std::vector<Event> out;
  for (const Record& rec : r.log) {
    if (rec.statement) out.push_back({rec.setup, rec.at, kWorldKind, rec.line});
  }
  sort_events(out);
  return out;
}

std::string scenario_text(const Schedule& s, const RunResult& r, const Violation& v, size_t from_events) {
  std::string out;
  out += "# Found by battsim fuzz --seed " + std::to_string(s.seed) + " --schedules 1; shrunk from " +
         std::to_string(from_events) + " events.\n";
  out += "# " + v.invariant + " at " + scenario_time(v.at) + ": " + v.what + "\n";
  std::string seed = std::to_string(s.seed);
  out += "# Run as: battsim --seed " + seed + (preempts() ? " --preempt " + seed : "") + " FILE.scn\n";
  for (const Record& rec : r.log) {
    if (rec.setup) out += (rec.statement ? "" : "# ") + rec.line.substr(rec.statement ? 0 : rec.line.rfind('#') + 2) + "\n";
  }
  // What the language cannot say stays as a comment in its place.
  for (const Record& rec : r.log) {
    if (rec.setup) continue;
    if (rec.statement) out += "at " + scenario_time(rec.at) + " " + rec.line + "\n";
    else out += "# at " + scenario_time(rec.at) + " " + rec.line.substr(rec.line.rfind('#') + 2) + "\n";
  }
  Nanos check_at = (v.at + vh::kNanosPerMilli - 1) / vh::kNanosPerMilli * vh::kNanosPerMilli;
  if (!v.expect_line.empty()) out += "at " + scenario_time(check_at) + " " + v.expect_line + "\n";
  out += "at " + scenario_time(check_at) + " end\n";
  return out;
}

// battsim runs the scenario and reports a failure (in a process of its own:
// a crash is a failure too).
bool scenario_fails(const std::string& text, uint64_t seed) {
  std::string why;
  auto got = in_child(
      [&] {
        ParseResult p = parse_scenario(text, "shrunk.scn");
        if (!p.ok()) return std::string("refused");
        RunOptions opt;
        opt.seed = seed;
        // The schedule's seed drove the pre-emption too.
        if (preempts()) opt.preempt = seed;
        return std::to_string(run_scenario(p.scenario, opt).exit_code);
      },
      &why);
  return !got || *got == "1" || *got == "2";
}

}  // namespace

std::optional<Shrunk> shrink(const Schedule& failing, const std::string& invariant, int max_runs) {
  Shrinker sh(failing, invariant, max_runs);
  auto first = sh.fails(failing.events);
  if (!first) return std::nullopt;
  // Nothing after the violation matters.
  sh.base_.length = std::min(failing.length, first->at + vh::seconds(1));
  std::vector<Event> events;
  for (const Event& e : failing.events) {
    if (e.setup || e.at <= sh.base_.length) events.push_back(e);
  }
  events = sh.ddmin(events);
  Shrunk out;
  out.from_events = failing.events.size();
  Schedule s = sh.base_;
  s.events = events;
  RunResult r = run_schedule(s, {true, invariant, nullptr});
  // The same failure from scenario statements alone, when the faults and
  // clients that the language cannot say are not needed.
  std::vector<Event> plain = as_statements(r);
  if (plain != events && sh.fails(plain)) {
    s.events = sh.ddmin(plain);
    r = run_schedule(s, {true, invariant, nullptr});
  }
  out.plain = std::all_of(s.events.begin(), s.events.end(), [](const Event& e) { return e.kind == kWorldKind; });
  auto v = std::find_if(r.violations.begin(), r.violations.end(), [&](const Violation& x) { return x.invariant == invariant; });
  if (v == r.violations.end()) return std::nullopt;
  out.schedule = s;
  out.violation = *v;
  out.scenario = scenario_text(s, r, *v, out.from_events);
  // Only a scenario that holds every event is the run itself; one that
  // lacks the faults kept as comments proves nothing by its check.
  out.scenario_fails = out.plain && scenario_fails(out.scenario, s.seed);
  out.runs = sh.runs();
  return out;
}

}  // namespace battsim::fuzz
