// A reservation that fails at any of the eight windows makes the mapping fail
// and leaves nothing reserved and no window set, wherever it falls.
#include <gtest/gtest.h>

#include "driver/driver_state.h"
#include "driver/register_windows.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

class WindowReservationFailuresTest : public HandheldTest {
 protected:
  void SetUp() override {
    HandheldTest::SetUp();
    ResetDriverStateForLoad();
  }
};

TEST_F(WindowReservationFailuresTest, AnyFailedReservationUnwindsEverything) {
  const HwAddr DriverState::*windows[] = {
      &DriverState::SspRegs,    &DriverState::CpnStatusRegs, &DriverState::Page,
      &DriverState::GpioRegs,   &DriverState::CpnIntRegs,    &DriverState::CpnPllRegs,
      &DriverState::CpnGpioRegs, &DriverState::CpnGpioRegs2};
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    TearDown();
    SetUp();
    hh->kernel().faults.fail_nth(Service::VirtualAlloc, n);
    EXPECT_EQ(hh->call([] { return MapAllWindows(); }), 0);
    for (auto field : windows) EXPECT_EQ(g_Driver.*field, 0u);
    EXPECT_EQ(g_Driver.SdcStartReg, 0u);
    EXPECT_EQ(hh->kernel().vm.reservation_count(), 0u);
  }
}

}  // namespace
}  // namespace vh::test
