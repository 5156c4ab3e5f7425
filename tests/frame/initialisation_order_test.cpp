// SPI_Init starts the monitor thread as its very last step: on the handheld
// the new thread may run at once, pre-empting initialisation, so everything
// it relies on must be in place before it exists.
#include <gtest/gtest.h>

#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

class InitialisationOrderTest : public HandheldTest {};

TEST_F(InitialisationOrderTest, TheMonitorThreadFindsInitialisationDoneInAnySchedule) {
  ForEachSchedule(30, [&] {
    hh->bus().set_tracing(true);
    LoadDriver();
    hh->run_for(seconds(1));
    const auto& trace = hh->bus().trace();
    ASSERT_FALSE(trace.empty());
    const int init = trace.front().thread;  // the device manager's thread in SPI_Init
    size_t first_of_monitor = trace.size();
    for (size_t i = 0; i < trace.size(); ++i) {
      if (trace[i].thread != 0 && trace[i].thread != init) {
        first_of_monitor = i;
        break;
      }
    }
    ASSERT_LT(first_of_monitor, trace.size()) << "the monitor thread never ran";
    for (size_t i = first_of_monitor; i < trace.size(); ++i) {
      ASSERT_NE(trace[i].thread, init) << "SPI_Init went on after the monitor thread had run (access " << i
                                       << " at 0x" << std::hex << trace[i].kernel_va << ")";
    }
  });
}

}  // namespace
}  // namespace vh::test
