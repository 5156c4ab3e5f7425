// The bus access path alone: a simulated thread makes a million accesses of
// one kind through the driver's seam. Reports wall nanoseconds per access.
#include <benchmark/benchmark.h>

#include "driver/hw_access.h"
#include "platform/handheld.h"

namespace {

constexpr int64_t kAccesses = 1000000;
// A plain latch of the driver's own, no side effect (SSCR1): a store to a
// register the driver does not own is judged a fault (register_ownership.h).
constexpr uint32_t kLatch = vh::Handheld::kSspVa + 0x4;
constexpr uint32_t kPageByte = vh::SharedPage::kKernelVa + 0x100;
// GPIO 66, an output of the driver's (bank 2, bit 2).
constexpr uint32_t kGpioDirection0 = vh::Handheld::kGpioVa + 0x14;
constexpr uint32_t kGpioSet0 = vh::Handheld::kGpioVa + 0x20;
constexpr uint32_t kGpioClear0 = vh::Handheld::kGpioVa + 0x2C;

enum Kind { kRead32, kWrite32, kRead8, kWrite8, kGpioToggle };

void Accesses(Kind kind) {
  uint32_t sink = 0;
  switch (kind) {
    case kRead32:
      for (int64_t i = 0; i < kAccesses; ++i) sink += HwRead32(kLatch);
      break;
    case kWrite32:
      for (int64_t i = 0; i < kAccesses; ++i) HwWrite32(kLatch, static_cast<uint32_t>(i));
      break;
    case kRead8:
      for (int64_t i = 0; i < kAccesses; ++i) sink += HwRead8(kPageByte);
      break;
    case kWrite8:
      for (int64_t i = 0; i < kAccesses; ++i) HwWrite8(kPageByte, static_cast<uint8_t>(i));
      break;
    case kGpioToggle:  // an output pin set and cleared: a level change each time
      HwWrite32(kGpioDirection0, 1u << 2);
      for (int64_t i = 0; i < kAccesses; i += 2) {
        HwWrite32(kGpioSet0, 1u << 2);
        HwWrite32(kGpioClear0, 1u << 2);
      }
      break;
  }
  benchmark::DoNotOptimize(sink);
}

void BM_BusAccess(benchmark::State& state) {
  vh::Handheld hh;
  const Kind kind = static_cast<Kind>(state.range(0));
  for (auto _ : state) hh.call([kind] { Accesses(kind); }, vh::hours(1));
  state.counters["ns_per_access"] = benchmark::Counter(
      static_cast<double>(kAccesses) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// 0 word read, 1 word write, 2 page byte read, 3 page byte write, 4 GPIO set/clear
BENCHMARK(BM_BusAccess)->ArgName("kind")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
