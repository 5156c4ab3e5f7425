// Initialisation changes the pins' directions and functions by
// read-modify-write: each register ends with exactly the bits that the start
// sets or clears changed, whatever the boot left in it, all zeros or all ones.
#include <functional>

#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

using InitRegisterFieldsTest = HandheldTest;

struct RegisterCase {
  const char* name;
  uint32_t kernel_va;
  std::function<uint32_t(uint32_t)> after;  // from the value before the load
};

constexpr uint32_t kGpio = Handheld::kGpioVa, kCpnGpio = Handheld::kCpnGpioVa;

const RegisterCase kRegisters[] = {
    {"GPDR0", kGpio + 0x0C, [](uint32_t v) { return ((v | 0x03800000u) & ~0x0C000000u) & ~0x8u; }},
    {"GPDR1", kGpio + 0x10, [](uint32_t v) { return v | 0x10000000u; }},
    {"GPDR2", kGpio + 0x14, [](uint32_t v) { return v | 0x2217u; }},
    {"GAFR0_L", kGpio + 0x54, [](uint32_t v) { return v & ~0xC0u; }},
    {"GAFR0_U", kGpio + 0x58, [](uint32_t v) { return v | 0x005A8000u; }},
    {"GAFR1_U", kGpio + 0x60, [](uint32_t v) { return v & ~0x03000000u; }},
    {"GAFR2_L", kGpio + 0x64, [](uint32_t v) { return v & 0xF3F3FCC0u; }},
    {"Cpn+0C", kCpnGpio + 0x0C, [](uint32_t v) { return v | 0x8000u; }},
    {"Cpn+48", kCpnGpio + 0x48, [](uint32_t v) { return v | 0x66000000u; }},
    {"Cpn+00", kCpnGpio + 0x00, [](uint32_t v) { return (v | 0x80000000u) & ~0x4C000000u; }},
    {"Cpn+10", kCpnGpio + 0x10, [](uint32_t v) { return v & ~0xFFF00000u; }},
    {"Cpn+4C", kCpnGpio + 0x4C, [](uint32_t v) { return v | 0xFu; }},
    {"Cpn+68", kCpnGpio + 0x68, [](uint32_t v) { return (v & ~0xFFFF0000u) | 0x000F0000u; }},
    {"Cpn+70", kCpnGpio + 0x70, [](uint32_t v) { return v | 0x180u; }},
};

TEST_F(InitRegisterFieldsTest, EachRegisterChangesOnlyTheBitsOfItsSteps) {
  for (uint32_t preset : {0x00000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << std::hex << preset);
    TearDown();
    SetUp();
    uint32_t before[std::size(kRegisters)];
    for (size_t i = 0; i < std::size(kRegisters); ++i) {
      hh->bus().write32(kRegisters[i].kernel_va, preset);
      before[i] = hh->bus().read32(kRegisters[i].kernel_va);
    }
    LoadDriver();
    for (size_t i = 0; i < std::size(kRegisters); ++i) {
      SCOPED_TRACE(kRegisters[i].name);
      EXPECT_EQ(kRegisters[i].after(before[i]), hh->bus().read32(kRegisters[i].kernel_va));
    }
  }
}

}  // namespace
}  // namespace vh::test
