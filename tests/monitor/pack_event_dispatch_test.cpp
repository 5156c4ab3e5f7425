// Event passes announce the option-pack event code that other components
// leave in the page, as long as EventFlags bit 2 asks for it.
#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

struct DispatchCase {
  uint8_t code;
  const char16_t* pulsed;  // null: nothing is announced
};

class PackEventDispatchTest : public MonitorTest, public ::testing::WithParamInterface<DispatchCase> {
 protected:
  uint64_t pulses_of_all() const {
    return pulses(u"EventOptionPackPlug") + pulses(u"ExtendedBatteryRemoved") +
           pulses(u"ExtendedBatteryNormal");
  }
};

TEST_P(PackEventDispatchTest, EachPassAnnouncesTheCodeUntilBit2IsCleared) {
  const DispatchCase& c = GetParam();
  StartMonitor();
  hh->set_page_field(kPagePackEventCode, 1, c.code);
  set_flags(flags() | kEventPackDispatch);
  uint64_t expected = c.pulsed ? 1 : 0;

  for (uint64_t pass = 1; pass <= 2; ++pass) {
    SignalBattInt();
    RunUntilIdle();
    EXPECT_EQ(pulses_of_all(), expected * pass);
    if (c.pulsed) {
      EXPECT_EQ(pulses(c.pulsed), pass);
    }
    EXPECT_EQ(sets(u"ActiveEvent"), expected * pass);
  }
  EXPECT_EQ(hh->page_byte(kPagePackEventCode), c.code) << "the code is not consumed";
  EXPECT_TRUE(flags() & kEventPackDispatch) << "bit 2 is not cleared";

  // Time-out passes do not dispatch.
  hh->run_for(seconds(11));
  EXPECT_EQ(pulses_of_all(), expected * 2);

  // Nor do event passes once another component has cleared bit 2.
  set_flags(flags() & ~kEventPackDispatch);
  RunUntilIdle();
  SignalBattInt();
  RunUntilIdle();
  EXPECT_EQ(pulses_of_all(), expected * 2);
  EXPECT_EQ(sets(u"ActiveEvent"), expected * 2);
}

INSTANTIATE_TEST_SUITE_P(Codes, PackEventDispatchTest,
                         ::testing::Values(DispatchCase{0, u"EventOptionPackPlug"},
                                           DispatchCase{3, u"ExtendedBatteryRemoved"},
                                           DispatchCase{4, u"ExtendedBatteryNormal"},
                                           DispatchCase{1, nullptr}, DispatchCase{2, nullptr},
                                           DispatchCase{5, nullptr}, DispatchCase{255, nullptr}),
                         [](const auto& info) { return "Code" + std::to_string(info.param.code); });

}  // namespace
}  // namespace vh::test
