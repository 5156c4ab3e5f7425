// battsim's speed on an 8-hour charge-and-discharge day: four hours on
// external power from a low battery, then four hours on the battery under
// load. Reports device seconds simulated per wall second (target: 200,000),
// cooperative and pre-empted by a seed, and with a trace row every 10 s.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "sim/parser.h"
#include "sim/runner.h"

namespace {

const char* kChargeAndDischarge =
    "battery soc 20%\n"
    "load 180\n"
    "temperature 25\n"
    "at 0 ac on\n"
    "at 4h ac off\n"
    "at 8h end\n";

// The same eight hours without world changes, for a build whose world
// controls have not all arrived.
const char* kQuietEightHours = "at 8h end\n";

battsim::Scenario Load(benchmark::State& state) {
  auto parsed = battsim::parse_scenario(kChargeAndDischarge, "bench.scn");
  if (!battsim::check_available(parsed.scenario).empty()) {
    state.SetLabel("world controls missing: 8h without them");
    parsed = battsim::parse_scenario(kQuietEightHours, "bench.scn");
  }
  return parsed.scenario;
}

// Runs the day with `options` for every iteration, counting its device time.
void RunDay(benchmark::State& state, const battsim::RunOptions& options) {
  battsim::Scenario sc = Load(state);
  double device_seconds = 0;
  for (auto _ : state) {
    battsim::RunReport r = battsim::run_scenario(sc, options);
    device_seconds += vh::to_seconds(r.device_time);
    benchmark::DoNotOptimize(r.samples.data());
  }
  state.counters["device_s_per_wall_s"] = benchmark::Counter(device_seconds, benchmark::Counter::kIsRate);
}

void BM_EightHourChargeAndDischarge(benchmark::State& state) {
  battsim::RunOptions options;
  if (state.range(0) != 0) options.preempt = static_cast<uint64_t>(state.range(0));
  RunDay(state, options);
}
// Argument: 0 cooperative, otherwise the pre-emption seed.
BENCHMARK(BM_EightHourChargeAndDischarge)->ArgName("preempt")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same day sampled every 10 s (`battsim --every 10s`): the run stops for
// each row, so this measures what a stop and a restart cost.
void BM_EightHourSampledEvery10s(benchmark::State& state) {
  battsim::RunOptions options;
  options.every = vh::seconds(10);
  RunDay(state, options);
}
BENCHMARK(BM_EightHourSampledEvery10s)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
