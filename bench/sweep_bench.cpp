// battsim sweep's scaling: 64 day-long points (the example day at four
// temperatures, two ways of use, two cells and four seeds) on one job and on
// every core this process may use. The speed-up is the ratio of the two
// points_per_s counters; on an idle machine it should reach 0.8 x the cores.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "sim/sweep/sweep.h"
#include "sim/sweep/worker_pool.h"

namespace {

std::string PlanPath() {
  static const std::string path = [] {
    std::string p = "/tmp/battsim_sweep_bench_" + std::to_string(::getpid()) + ".plan";
    std::ofstream(p) << "scenario " BATTMGR_SOURCE_DIR "/scenarios/sweep/day.scn\n"
                        "param temperature = 0, 10, 25, 40\n"
                        "param use = 150, 250\n"
                        "param capacity = 1400, 1800\n"
                        "seeds 1..4\n";
    return p;
  }();
  return path;
}

void BM_SweepOf64Days(benchmark::State& state) {
  std::vector<std::string> errors;
  auto sweep = battsim::sweep::load_sweep(PlanPath(), {1, 1}, &errors);
  if (!sweep) {
    state.SkipWithError(("the plan does not load: " + (errors.empty() ? "" : errors.front())).c_str());
    return;
  }
  unsigned jobs = state.range(0) == 0 ? battsim::sweep::available_cores() : static_cast<unsigned>(state.range(0));
  uint64_t points = 0;
  long largest_kb = 0;
  for (auto _ : state) {
    std::ostringstream csv;
    auto summary = battsim::sweep::run_sweep(*sweep, jobs, csv);
    points += summary.points;
    largest_kb = std::max(largest_kb, summary.largest_worker_kb);
    if (summary.failed != 0) state.SkipWithError("a point of the sweep failed");
  }
  state.SetLabel(std::to_string(jobs) + " jobs, " + std::to_string(sweep->points.size()) + " points");
  state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
  state.counters["worker_MB"] = static_cast<double>(largest_kb) / 1024.0;
}
// 0: every core.
BENCHMARK(BM_SweepOf64Days)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(PlanPath().c_str());
  return 0;
}
