// Suspend and resume change the pins' directions and functions by
// read-modify-write: each register ends with only the bits of its steps
// changed, whatever it held, all zeros or all ones.
#include <functional>

#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

using PowerDownPinsTest = MonitorTest;

constexpr uint32_t kGpio = Handheld::kGpioVa;

struct PinRegister {
  const char* name;
  uint32_t kernel_va;
  std::function<uint32_t(uint32_t)> asleep;  // after the power-down entry
  // Both functions take the value held before the suspend, so `awake` has to include the
  // power-down steps as well as the power-up ones.
  std::function<uint32_t(uint32_t)> awake;   // after the power-up entry
};

// GPDR0 shows how the steps add up. From zeros, power-down gives 0x07800000 (bits 23-26); power-up
// then sets bits 23-25 and clears 26-27, leaving 0x03800000. From all ones it ends at 0xF3FFFFFF.
const PinRegister kPinRegisters[] = {
    {"GPDR0", kGpio + 0x0C, [](uint32_t v) { return v | 0x07800000u; },
     [](uint32_t v) { return ((v | 0x07800000u) | 0x03800000u) & ~0x0C000000u; }},
    {"GPDR1", kGpio + 0x10, [](uint32_t v) { return v | 0x400u; },
     [](uint32_t v) { return v | 0x400u | 0x10000000u; }},
    {"GAFR0_U", kGpio + 0x58, [](uint32_t v) { return v & ~0x003FC000u; },
     [](uint32_t v) { return (v & ~0x003FC000u) | 0x005A8000u; }},
    {"GAFR1_U", kGpio + 0x60, [](uint32_t v) { return v; },
     [](uint32_t v) { return v & ~0x03000000u; }},
    {"GAFR2_L", kGpio + 0x64, [](uint32_t v) { return v & ~0x00300000u; },
     [](uint32_t v) { return v & ~0x00300000u; }},
};

TEST_F(PowerDownPinsTest, SuspendAndResumeChangeOnlyTheBitsOfTheirSteps) {
  for (uint32_t preset : {0x00000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << std::hex << preset);
    TearDown();
    SetUp();
    StartMonitor();
    uint32_t before[std::size(kPinRegisters)], asleep[std::size(kPinRegisters)];
    for (size_t i = 0; i < std::size(kPinRegisters); ++i) {
      hh->bus().write32(kPinRegisters[i].kernel_va, preset);
      // Read back after the write, so the expectations start from what the register holds rather
      // than from the preset.
      before[i] = hh->bus().read32(kPinRegisters[i].kernel_va);
    }
    // The listener is called once the power-down entry is done; the early return keeps the
    // resume's call from overwriting the sleeping values.
    hh->power().on_power_state.push_back([&](bool suspended) {
      if (!suspended) return;
      for (size_t i = 0; i < std::size(kPinRegisters); ++i) {
        asleep[i] = hh->bus().read32(kPinRegisters[i].kernel_va);
      }
    });
    Suspend();
    Resume();
    for (size_t i = 0; i < std::size(kPinRegisters); ++i) {
      const PinRegister& r = kPinRegisters[i];
      SCOPED_TRACE(r.name);
      EXPECT_EQ(r.asleep(before[i]), asleep[i]);
      // Resume() stops before any thread runs, so this reads what the power-up entry left.
      EXPECT_EQ(r.awake(before[i]), hh->bus().read32(r.kernel_va));
    }
  }
}

}  // namespace
}  // namespace vh::test
