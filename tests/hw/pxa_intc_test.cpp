// The processor's interrupt controller with GPIO 0's edge as a level source:
// pending while latched, raised only while unmasked, masked when raised, and
// unmasked again by InterruptDone, which raises it at once while still latched.
#include <gtest/gtest.h>

#include "platform/handheld.h"

namespace vh {
namespace {

class PxaIntcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    button = hh.kernel().objects.create_event(u"PowerButton", false, false);
    hh.kernel().interrupts.bind_platform_event(Handheld::kPowerButtonSysIntr, button);
    hh.gpio().write32(0x30, 1u);  // GRER0: GPIO 0's rising edge
  }
  void Press() {
    hh.gpio().drive_input(0, true);
    hh.gpio().drive_input(0, false);
  }
  uint64_t Sets() { return hh.kernel().objects.event_of(button)->sets; }
  PxaIntc& intc() { return hh.interrupt_controller(); }
  static constexpr uint32_t kBit = 1u << PxaIntc::kGpio0Source;

  Handheld hh;
  Handle button = 0;
};

TEST_F(PxaIntcTest, AMaskedEdgeWaitsUntilItIsUnmasked) {
  EXPECT_FALSE(intc().unmasked(PxaIntc::kGpio0Source)) << "the power button's source masked at boot";
  Press();
  EXPECT_EQ(Sets(), 0u);
  EXPECT_EQ(intc().read32(PxaIntc::kIcpr), kBit) << "pending while latched";
  EXPECT_EQ(intc().read32(PxaIntc::kIcip), 0u) << "masked: it does not reach the core";
  intc().write32(PxaIntc::kIcmr, intc().read32(PxaIntc::kIcmr) | kBit);
  EXPECT_EQ(Sets(), 1u) << "unmasked while latched: raised at once";
  EXPECT_FALSE(intc().unmasked(PxaIntc::kGpio0Source)) << "the handler masks it until InterruptDone";
}

TEST_F(PxaIntcTest, InterruptDoneUnmasksAndALatchedEdgeFiresAgain) {
  const struct {
    const char* name;
    bool cleared_before_done;
    uint64_t sets_after_done;
  } cases[] = {{"edge cleared first", true, 1}, {"edge still latched", false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    intc().write32(PxaIntc::kIcmr, kBit);
    uint64_t before = Sets();
    Press();
    ASSERT_EQ(Sets() - before, 1u);
    if (c.cleared_before_done) hh.gpio().write32(0x48, 1u);  // GEDR0
    hh.kernel().interrupts.done(Handheld::kPowerButtonSysIntr);
    EXPECT_EQ(Sets() - before, c.sets_after_done);
    hh.gpio().write32(0x48, 1u);
    hh.kernel().interrupts.done(Handheld::kPowerButtonSysIntr);
    EXPECT_TRUE(intc().unmasked(PxaIntc::kGpio0Source));
  }
}

}  // namespace
}  // namespace vh
