// A campaign: schedules with consecutive seeds, on worker processes (the
// driver and the virtual kernel are one per process), reported in seed order
// whatever the number of workers. A schedule that kills its process is a
// crash of that seed, and the campaign goes on. Asked to stop, it gives out
// no more seeds and its workers stop the schedules they run at their next
// consistent moment: those come back unfinished.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/fuzz/run.h"

namespace battsim::fuzz {

struct Outcome {
  uint64_t seed = 0;
  bool unfinished = false;  // cut short by a stop: neither clean nor failing
  Figures figures;
  std::vector<Violation> violations;
};

struct CampaignOptions {
  uint64_t schedules = 1;
  uint64_t seed = 1;
  double hours = 3;
  int jobs = 1;
  // When this reads other than 0 (the signal that asked), the campaign stops
  // as above and hands back the outcomes it has, in seed order.
  const volatile std::sig_atomic_t* stop = nullptr;
};

// Called in seed order as results come in; after a stop, once for each
// schedule that ran (wholly or cut short), in seed order.
std::vector<Outcome> run_campaign(const CampaignOptions& options, const std::function<void(const Outcome&)>& on_outcome);

// Runs `work` in a child process and returns what it wrote, or nothing when
// the child died (with the signal in `why`).
std::optional<std::string> in_child(const std::function<std::string()>& work, std::string* why);

// One schedule in a process of its own: a crash is a violation.
Outcome run_isolated(const Schedule& s, const RunSettings& settings);

std::string encode(const Outcome& o);
Outcome decode(const std::string& text);

}  // namespace battsim::fuzz
