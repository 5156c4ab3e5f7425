// battsim's speed on an 8-hour charge-and-discharge day: four hours on
// external power from a low battery, then four hours on the battery under
// load. Reports device seconds simulated per wall second (target: 200,000),
// cooperative and pre-empted by a seed, with a trace row every 10 s, and as
// `battsim --trace` runs it (a row per monitor pass written as CSV).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ostream>
#include <streambuf>

#include "sim/parser.h"
#include "sim/runner.h"
#include "sim/trace_writer.h"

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

// Takes every character and keeps none: the trace's formatting is measured,
// not a file system.
class Discard : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// The day as `battsim --trace FILE` runs it: a CSV row at every monitor pass,
// written as it is taken, no samples kept.
void BM_EightHourTracedPerPass(benchmark::State& state) {
  Discard discard;
  std::ostream out(&discard);
  battsim::TraceWriter rows(out, battsim::trace_columns());
  battsim::RunOptions options;
  options.keep_samples = false;
  options.on_sample = [&rows](const battsim::Sample& s) { rows.row(s); };
  RunDay(state, options);
}
BENCHMARK(BM_EightHourTracedPerPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
