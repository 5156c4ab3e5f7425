// The companion chip's interrupt status is shared with the platform's other
// drivers: a bit is cleared by writing 1 to it, so a store that writes back
// what it read would clear their latched sources too. Over a run through the
// driver's paths that touch the block (passes, the 1-Wire gauge, the pack's
// status query, suspend and resume), the sources another driver has latched
// and not yet served stay latched for it.
#include <cstdint>

#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

class CompanionInterruptSourcesTest : public ContractTest {
 protected:
  uint32_t OthersLatched() const {
    return hh->cpn_interrupts().status() & ~CpnInterrupts::kDriverSources;
  }
  void QueryPackStatus() {
    hh->call([this] {
      peers::StreamClient client(*hh);
      ASSERT_TRUE(client.open());
      BYTE in[1] = {0};
      BYTE out[4] = {};
      DWORD returned = 0;
      client.io_control(0, in, 1, out, sizeof out, &returned);
      client.close();
    });
  }
};

TEST_F(CompanionInterruptSourcesTest, AnotherDriversLatchedSourcesSurviveTheDriversPaths) {
  hh->set_battery_soc(60, true);
  hh->option_pack().attach();
  const uint32_t before = OthersLatched();
  ASSERT_NE(0u, before) << "the platform's other drivers have sources waiting at the load";

  StartMonitor();
  hh->run_for(seconds(6));
  EXPECT_EQ(before, OthersLatched()) << "after the first passes";
  QueryPackStatus();
  EXPECT_EQ(before, OthersLatched()) << "after the pack's status query";
  SuspendAndResume();
  hh->run_for(seconds(1));
  EXPECT_EQ(before, OthersLatched()) << "after a suspend and resume";
}

}  // namespace
}  // namespace vh::test
