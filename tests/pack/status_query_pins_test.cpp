// The status query borrows GPIO 24 from the port and gives it back; every
// other pin keeps the function and the output level that it had, whatever
// another part of the system set them to.
#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kGpsr0 = Handheld::kGpioVa + 0x18, kGpcr0 = Handheld::kGpioVa + 0x24;
constexpr uint32_t kGafr0U = Handheld::kGpioVa + 0x58;
constexpr uint32_t kPin24 = 1u << 24;

using StatusQueryPinsTest = PackTest;

struct PinCase {
  const char* name;
  uint32_t other_functions;  // GAFR0_U bits of pins 16-22 and 28-31
};

const PinCase kPinCases[] = {
    {"AllPlain", 0x00000000u},
    {"Pin16Function1", 0x00000001u},
    {"Pin16Function2", 0x00000002u},
    {"EveryOtherPinFunction3", 0xFF003FFFu},
};

TEST_F(StatusQueryPinsTest, OnlyPin24IsTakenAndGivenBack) {
  for (const PinCase& c : kPinCases) {
    SCOPED_TRACE(c.name);
    uint32_t port_pins = hh->bus().read32(kGafr0U) & 0x00FFC000u;  // pins 23-27
    hh->bus().write32(kGafr0U, port_pins | c.other_functions);
    uint32_t before = hh->bus().read32(kGafr0U);
    hh->bus().set_tracing(true);
    hh->bus().clear_trace();
    ssp().clear_frames();
    QueryStatus();
    EXPECT_EQ(before, hh->bus().read32(kGafr0U)) << "every pin's function as it was";
    int level_stores = 0;
    for (const auto& a : ClientTrace()) {
      if (a.write && (a.kernel_va == kGpsr0 || a.kernel_va == kGpcr0)) {
        ++level_stores;
        EXPECT_EQ(kPin24, a.value) << "a level store reached another pin";
      }
    }
    EXPECT_EQ(2, level_stores) << "pin 24 set high, then its latch cleared";
    ASSERT_EQ(10u, ssp().frames().size());
    for (const auto& f : ssp().frames()) {
      EXPECT_EQ(FrameLine::HeldHigh, f.line) << "the pack sees the frame line held high throughout";
    }
    EXPECT_TRUE(ssp().pin_carries_port(24)) << "pin 24 is the port's frame line again";
  }
}

}  // namespace
}  // namespace vh::test
