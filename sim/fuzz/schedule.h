// A schedule: one seeded hostile world as a list of timed events. World
// events are statements of the scenario language; the others (faults and
// concurrent clients that the campaign watches more closely) are named by the
// kind that applies them. A schedule prints as a scenario that replays it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"

namespace battsim::fuzz {

using vh::Nanos;

// The kind of a world event: its text is a scenario statement.
inline constexpr const char* kWorldKind = "world";

struct Event {
  bool setup = false;  // applies before the driver loads
  Nanos at = 0;        // device time after the load, in whole milliseconds
  std::string kind;    // the vocabulary entry that applies it (event_kinds.h)
  std::string text;    // world: the statement; others: the kind's own words
  bool operator==(const Event&) const = default;
};

struct Schedule {
  uint64_t seed = 0;
  Nanos length = 0;  // device time after the load
  std::vector<Event> events;  // setup first, then by time (stable)
};

// The seeded random world of `hours` device hours.
Schedule generate_schedule(uint64_t seed, double hours);

// Orders events as a run applies them: setup first, then by time, keeping
// the order of equal times.
void sort_events(std::vector<Event>& events);

// "1h2m3s450ms" for a scenario's `at`; whole milliseconds.
std::string scenario_time(Nanos t);

// The schedule as a scenario that replays the campaign's run of it: a header
// that says how to run it, every event as the statement that does what the
// campaign does, and the campaign's wake and settling minute at the end. An
// event the language cannot say stays a comment in its place; the header then
// lists each and says that the run differs, and so does `dropped`.
std::string schedule_text(const Schedule& s, std::vector<std::string>* dropped = nullptr);

}  // namespace battsim::fuzz
