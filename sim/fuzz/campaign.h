// A campaign: schedules with consecutive seeds, on worker processes (the
// driver and the virtual kernel are one per process), reported in seed order
// whatever the number of workers. A schedule that kills its process is a
// crash of that seed, and the campaign goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/fuzz/run.h"

namespace battsim::fuzz {

struct Outcome {
  uint64_t seed = 0;
  Figures figures;
  std::vector<Violation> violations;
};

struct CampaignOptions {
  uint64_t schedules = 1;
  uint64_t seed = 1;
  double hours = 3;
  int jobs = 1;
};

// Called in seed order as results come in.
std::vector<Outcome> run_campaign(const CampaignOptions& options, const std::function<void(const Outcome&)>& on_outcome);

// Runs `work` in a child process and returns what it wrote, or nothing when
// the child died (with the signal in `why`).
std::optional<std::string> in_child(const std::function<std::string()>& work, std::string* why);

// One schedule in a process of its own: a crash is a violation.
Outcome run_isolated(const Schedule& s, const RunSettings& settings);

std::string encode(const Outcome& o);
Outcome decode(const std::string& text);

}  // namespace battsim::fuzz
