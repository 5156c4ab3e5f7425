// SPI_Deinit as the device manager uses it: any application may call
// DeactivateDevice on the battery driver's device, and the device manager then
// calls SPI_Deinit with the context SPI_Init returned and frees the library.
// Whatever SPI_Deinit answers, once it has returned no thread may still run
// the library's code, nor an interrupt be bound to its event.
//
// DISABLED: the driver's SPI_Deinit returns TRUE and leaves the monitor thread
// running, its interrupt bound and its windows mapped (InitTest.
// TrivialEntryPointsAnswerAndStopNothing pins that); on the handheld the
// library's code then goes away under a running thread. A known fault of the
// driver: enable once SPI_Deinit stops what SPI_Init started.
#include <gtest/gtest.h>

#include "driver/battmgr.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

class DeinitContractTest : public HandheldTest {};

TEST_F(DeinitContractTest, DISABLED_NothingOfTheDriverRunsAfterDeinitReturns) {
  LoadDriver();
  hh->run_for(seconds(7));
  const DWORD context = hh->device_context();
  ASSERT_NE(context, 0u);
  hh->call([context] { (void)SPI_Deinit(context); });
  hh->run_for(seconds(1));
  EXPECT_TRUE(hh->kernel().sched.live_threads().empty()) << "a driver thread outlives SPI_Deinit";
  EXPECT_FALSE(hh->kernel().interrupts.bound(36)) << "the interrupt stays bound to the driver's event";
}

}  // namespace
}  // namespace vh::test
