// The kernel's fast path: a thread that sleeps 1 ms a million times. Reports
// device milliseconds simulated per wall second.
#include <benchmark/benchmark.h>

#include "driver/os_services.h"
#include "platform/handheld.h"

static void BM_SleepOneMillisecond(benchmark::State& state) {
  const int64_t sleeps = state.range(0);
  for (auto _ : state) {
    vh::Handheld hh;
    hh.call([sleeps] {
      for (int64_t i = 0; i < sleeps; ++i) Sleep(1);
    }, vh::hours(1000));
  }
  state.counters["device_ms_per_wall_s"] =
      benchmark::Counter(static_cast<double>(sleeps) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SleepOneMillisecond)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
