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

// One CPU handoff between two simulated threads: each gives way to the other
// with Sleep(0) and is back after the other's turn.
static void BM_ThreadSwitch(benchmark::State& state) {
  vh::Handheld hh;
  vh::Scheduler& sched = hh.kernel().sched;
  const int64_t turns = 100000;
  uint64_t switches = 0;
  for (auto _ : state) {
    uint64_t before = sched.switches();
    for (int i = 0; i < 2; ++i) {
      sched.spawn("ping", [turns] {
        for (int64_t k = 0; k < turns; ++k) Sleep(0);
      });
    }
    hh.run_for(vh::millis(1));
    switches += sched.switches() - before;
  }
  state.counters["switches_per_s"] = benchmark::Counter(static_cast<double>(switches), benchmark::Counter::kIsRate);
  state.counters["ns_per_switch"] = benchmark::Counter(static_cast<double>(switches),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ThreadSwitch)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
