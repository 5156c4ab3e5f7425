// The lifetime scenario (scenarios/lifetime.scn, 500 working days on an
// ageing cell) in wall time on one core, and the process's peak memory after
// a 50-day and then the 500-day life: memory must not grow with the life's
// length. Target: the 500 days in under 20 s.
//
// Skipped, with the reason, while this build cannot run the scenario.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "sim/parser.h"
#include "sim/runner.h"

namespace {

constexpr const char* kPath = BATTMGR_SOURCE_DIR "/scenarios/lifetime.scn";

// The scenario with its life shortened to `days` (500 as written); the reason
// when it does not run here.
std::optional<battsim::Scenario> Lifetime(int days, std::string* why) {
  std::ifstream in(kPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  if (s.empty()) {
    *why = std::string("cannot read ") + kPath;
    return std::nullopt;
  }
  if (days != 500) {
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"repeat 500 ", "repeat " + std::to_string(days) + " "},
          {"499d23h", std::to_string(days - 1) + "d23h"},
          {"at 500d end", "at " + std::to_string(days) + "d end"}}) {
      for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    }
  }
  auto parsed = battsim::parse_scenario(s, kPath);
  if (!parsed.ok()) {
    *why = battsim::format_error(kPath, parsed.errors.front());
    return std::nullopt;
  }
  auto missing = battsim::check_available(parsed.scenario);
  if (!missing.empty()) {
    *why = missing.front();
    return std::nullopt;
  }
  return std::move(parsed.scenario);
}

// A runner that can drop its samples is asked to, as battsim run does: the
// memory measured is then the run's own.
template <class O> concept CanDropSamples = requires(O& o) { o.keep_samples = false; };

template <class O>
O LifetimeOptions() {
  O options;
  if constexpr (CanDropSamples<O>) options.keep_samples = false;
  return options;
}

void BM_Lifetime(benchmark::State& state) {
  std::string why;
  auto sc = Lifetime(static_cast<int>(state.range(0)), &why);
  if (!sc) {
    state.SkipWithError(("skipped: the lifetime scenario does not run in this build yet: " + why).c_str());
    return;
  }
  rusage parsed{};
  getrusage(RUSAGE_SELF, &parsed);
  double device_s = 0;
  battsim::RunReport last;
  for (auto _ : state) {
    last = battsim::run_scenario(*sc, LifetimeOptions<battsim::RunOptions>());
    device_s += vh::to_seconds(last.device_time);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["device_s_per_wall_s"] = benchmark::Counter(device_s, benchmark::Counter::kIsRate);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // The peak once the scenario is read (a repeated block is held expanded).
  state.counters["parsed_rss_MB"] = static_cast<double>(parsed.ru_maxrss) / 1024.0;
  state.counters["held"] = last.held;
  state.counters["failed"] = last.failed;
  for (const auto& m : last.messages) std::fprintf(stderr, "%s\n", m.c_str());
}
// The short life first: the peak memory after the long one shows any growth.
BENCHMARK(BM_Lifetime)->Arg(50)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
