// The critical-charge suspend clears GPIO 0's latched edge once before the
// system goes down, so that an old edge cannot wake it at once, and once
// after it is up again, so that the edge of the press that woke it does not
// raise the interrupt that is acknowledged next.
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

using CriticalSuspendEdgesTest = ChargeTest;

TEST_F(CriticalSuspendEdgesTest, GpioZerosEdgeIsClearedOnEachSideOfTheSuspend) {
  SetPage(kPageRemainingCharge, 300);  // at the empty threshold, on battery
  // Where the bus trace stood when the system went down and came up (no
  // device time passes in between).
  size_t down = 0, up = 0;
  hh->power().on_power_state.push_back([&](bool suspended) {
    (suspended ? down : up) = hh->bus().trace().size();
  });
  uint64_t dones = hh->kernel().interrupts.done_count(18);
  hh->bus().set_tracing(true);
  hh->bus().clear_trace();
  EXPECT_TRUE(RunAllowingSuspend([] { SuperviseCharge(); }));
  ASSERT_GT(down, 0u);
  ASSERT_GE(up, down);
  std::vector<size_t> clears;
  const auto& trace = hh->bus().trace();
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].write && trace[i].thread != 0 && trace[i].kernel_va == Handheld::kGpioVa + 0x48) {
      clears.push_back(i);
    }
  }
  ASSERT_EQ(2u, clears.size());
  EXPECT_LT(clears[0], down) << "the first clear comes before the system goes down";
  EXPECT_GE(clears[1], up) << "the second after it is up again";
  EXPECT_EQ(hh->kernel().interrupts.done_count(18), dones + 1);
}

// The forced suspend only yields (Sleep(0)) after its power-off key: the pass
// goes on at the very moment the system is up again, before the edge of the
// waking press has had time to reach anything.
TEST_F(CriticalSuspendEdgesTest, TheSecondClearComesAtTheMomentOfTheResume) {
  SetPage(kPageRemainingCharge, 300);
  Nanos up = -1;
  hh->power().on_power_state.push_back([&](bool suspended) {
    if (!suspended) up = hh->now();
  });
  hh->bus().set_tracing(true);
  hh->bus().clear_trace();
  EXPECT_TRUE(RunAllowingSuspend([] { SuperviseCharge(); }));
  ASSERT_GE(up, 0);
  Nanos second_clear = -1;
  for (const auto& a : hh->bus().trace()) {
    if (a.write && a.thread != 0 && a.kernel_va == Handheld::kGpioVa + 0x48 && a.t >= up) {
      second_clear = a.t;
      break;
    }
  }
  ASSERT_GE(second_clear, up);
  EXPECT_LT(second_clear - up, millis(1) / 10) << "only the power-up entry runs before it";
}

// With the power-button driver there (GPIO 0's rising edge detected, its
// interrupt 18 bound and unmasked), the press that wakes the system from the
// critical suspend is not taken as a press: its edge is cleared before
// InterruptDone(18) unmasks the source again. A press after that is.
TEST_F(CriticalSuspendEdgesTest, TheWakingPressDoesNotRaiseThePowerButtonsInterrupt) {
  Handle button = hh->kernel().objects.create_event(u"PowerButton", false, false);
  hh->kernel().interrupts.bind_platform_event(Handheld::kPowerButtonSysIntr, button);
  hh->gpio().write32(0x30, 1u << Handheld::kPowerButtonGpio);  // GRER0
  hh->interrupt_controller().write32(PxaIntc::kIcmr, 1u << PxaIntc::kGpio0Source);
  const Event* e = hh->kernel().objects.event_of(button);
  SetPage(kPageRemainingCharge, 300);
  EXPECT_TRUE(RunAllowingSuspend([] { SuperviseCharge(); }));  // woken by a press
  EXPECT_EQ(e->sets, 0u) << "the press that woke the system raised interrupt 18";
  EXPECT_FALSE(hh->gpio().edge_detected(Handheld::kPowerButtonGpio));
  EXPECT_TRUE(hh->interrupt_controller().unmasked(PxaIntc::kGpio0Source));

  hh->gpio().drive_input(Handheld::kPowerButtonGpio, true);  // pressed, awake
  EXPECT_EQ(e->sets, 1u) << "a press of its own reaches the power-button driver";
}

}  // namespace
}  // namespace vh::test
