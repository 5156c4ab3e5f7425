// Schedules per second: one hostile schedule of an hour of device time,
// generated and run with every invariant, on one core.
#include <benchmark/benchmark.h>

#include "sim/fuzz/run.h"

static void BM_FuzzSchedule(benchmark::State& state) {
  uint64_t seed = 1;
  for (auto _ : state) {
    auto r = battsim::fuzz::run_schedule(battsim::fuzz::generate_schedule(seed++, 1.0), {});
    benchmark::DoNotOptimize(r.figures.passes);
  }
  state.counters["schedules/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The simulated threads are host threads: real time is what counts.
BENCHMARK(BM_FuzzSchedule)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
