// Each request bit of EventFlags asks for its own work at an event pass,
// whichever others another component has set or cleared: bit 0 the card
// check, bit 1 the refresh. The driver sets both at its start and at every
// resume; the platform's components clear them when they want the work no
// longer.
#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

struct Request {
  const char* name;
  uint8_t flags;  // EventFlags as the other component leaves them
  bool refresh, card_check;
};

const Request kRequests[] = {
    {"RefreshAlone", kFlagRefresh, true, false},
    {"CardCheckAlone", kFlagCheckCard, false, true},
    {"Both", kFlagRefresh | kFlagCheckCard, true, true},
    {"Neither", 0, false, false},
};

class EventPassRequestTest : public ContractTest, public ::testing::WithParamInterface<Request> {};

TEST_P(EventPassRequestTest, AnEventPassDoesTheWorkOfEachBitSet) {
  const Request& r = GetParam();
  config.api17_ready = 0;
  TearDown();
  SetUp();
  hh->set_battery_soc(60, true);
  StartMonitor();
  set_flags(r.flags);
  hh->insert_card();  // arrives with no request standing for it
  RunUntilIdle();
  const Nanos from = hh->now();
  SignalBattInt();
  RunUntilIdle();
  EXPECT_EQ(r.refresh, !refresh_starts(from).empty()) << "a refresh at the pass";
  EXPECT_EQ(r.card_check, hh->sd_driver_loaded()) << "the card's driver loaded at the pass";
}

INSTANTIATE_TEST_SUITE_P(Bits, EventPassRequestTest, ::testing::ValuesIn(kRequests),
                         [](const ::testing::TestParamInfo<Request>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vh::test
