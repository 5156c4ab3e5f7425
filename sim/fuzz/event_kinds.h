// The vocabulary of a schedule: every kind of event, by name, with what it
// does to the handheld and the scenario statement that does the same. World
// statements go through the scenario adapter; the other kinds are faults and
// clients that the campaign watches more closely than a scenario, applied
// through their statements too, so that a printed schedule replays the run.
// A new fault is one entry in the table (event_kinds.cpp), its words in the
// scenario language, and, for the generator to use it, a line in a process
// (schedule.cpp).
#pragma once

#include <string>
#include <string_view>

#include "sim/fuzz/context.h"
#include "sim/fuzz/schedule.h"

namespace battsim::fuzz {

struct Applied {
  enum class As { Statement, Comment, Skipped };
  As as = As::Statement;
  std::string text;  // the scenario statement that does the same, or what happened
};

struct EventKind {
  const char* name;
  bool fault;  // counts as a fault injected
  Applied (*apply)(Context&, const Event&);
  // The scenario statement that replays the event as the campaign applies
  // it; empty for one the scenario language cannot say.
  std::string (*words)(const Event&);
};

// The statement that replays the event, or empty (no kind of that name, or
// one the language cannot say).
std::string scenario_words(const Event& e);

// Nullptr for a name no entry has.
const EventKind* find_kind(std::string_view name);

}  // namespace battsim::fuzz
