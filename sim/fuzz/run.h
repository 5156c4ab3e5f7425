// Runs one schedule on a fresh virtual handheld and holds it to the
// invariants: after every scheduling point, every monitor pass and at the
// end. What it did is kept as scenario statements, so that a failing run can
// be written out as a scenario.
#pragma once

#include <csignal>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "sim/fuzz/context.h"
#include "sim/fuzz/schedule.h"

namespace battsim::fuzz {

struct Figures {
  uint64_t schedules = 0;
  Nanos device_time = 0;
  uint64_t passes = 0, suspends = 0, faults = 0, events = 0, checks = 0, client_calls = 0, measurements = 0;
  uint64_t refresh_suspends = 0;  // suspends pressed in the middle of a refresh
  // Coverage: counts by name ("judged INVARIANT", "evaluated passes", ...)
  // and device time by name ("charging at 700 mA", "cell 0-10 degC", ...).
  std::map<std::string, uint64_t> counts;
  std::map<std::string, Nanos> times;
  void add(const Figures& o);
};

// The coverage of a campaign as rates that do not grow with its size: counts
// per device hour, times as a share of device time, and measurements per
// pass. Names are those of the floors file.
std::vector<std::pair<std::string, double>> coverage_rates(const Figures& f);

// One applied event as a scenario says it: a statement, or a comment for what
// the language has no words for.
struct Record {
  bool setup = false;
  Nanos at = 0;
  std::string line;
  bool statement = false;
};

struct RunResult {
  std::vector<Violation> violations;  // in the order they were seen
  bool interrupted = false;           // stopped before its end (RunSettings::interrupt): not judged at the end
  Figures figures;
  std::vector<Record> log;
  std::vector<uint8_t> final_page;  // the shared page's bytes at the end
};

struct RunSettings {
  bool stop_at_first = false;    // end the run at the first violation (shrinking)
  std::string stop_invariant;    // with stop_at_first: only a violation of this one (empty: any)
  std::ostream* trace = nullptr;  // a CSV row per monitor pass
  // When this reads other than 0, the run stops at the next moment the
  // handheld is consistent: the end of a monitor pass, or any moment while
  // the system sleeps or has no power (at the latest a minute of device time
  // later). What ran is reported; the checks at the end are not made.
  const volatile std::sig_atomic_t* interrupt = nullptr;
};

// After the last event: the system is woken and left this long for the
// clients and the monitor thread to finish what they started.
inline constexpr Nanos kSettle = vh::seconds(60);

RunResult run_schedule(const Schedule& schedule, const RunSettings& settings);

// Whether this build's kernel pre-empts by the schedule's seed (a shrunk
// scenario then needs `battsim --preempt SEED`).
bool preempts();

}  // namespace battsim::fuzz
