// The words for the battery monitor's converters, the SSP port and the
// 1-Wire bus faults: what they parse to and what they refuse.
#include <gtest/gtest.h>

#include "sim/parser.h"
#include "sim/runner.h"

namespace battsim {
namespace {

TEST(BusWordsTest, ParseToTheirActions) {
  const char* text =
      "adc ideal\n"
      "ssp ideal\n"
      "fault byte-stall on\n"
      "at 1s fault reset-hang on\n"
      "at 2s fault reset-hang off\n"
      "at 3s fault byte-stall off\n"
      "at 4s fault monitor-vanish 12\n"
      "at 5s expect ssp.early == 0\n"
      "at 6s end\n";
  auto r = parse_scenario(text, "bus.scn");
  for (const auto& e : r.errors) ADD_FAILURE() << format_error("bus.scn", e);
  ASSERT_EQ(r.scenario.setup.size(), 3u);
  EXPECT_EQ(r.scenario.setup[0].action, Action::AdcIdeal);
  EXPECT_EQ(r.scenario.setup[1].action, Action::SspIdeal);
  EXPECT_EQ(r.scenario.setup[2].action, Action::FaultByteStall);
  EXPECT_EQ(r.scenario.setup[2].number, 1);
  ASSERT_EQ(r.scenario.timeline.size(), 6u);  // end included
  const struct {
    Action action;
    double number;
  } timeline[] = {{Action::FaultResetHang, 1}, {Action::FaultResetHang, 0},
                  {Action::FaultByteStall, 0}, {Action::FaultMonitorVanish, 12}};
  for (size_t i = 0; i < std::size(timeline); ++i) {
    EXPECT_EQ(r.scenario.timeline[i].action, timeline[i].action) << i;
    EXPECT_EQ(r.scenario.timeline[i].number, timeline[i].number) << i;
  }
  EXPECT_EQ(r.scenario.timeline[4].expect->what.kind, ObsKind::SspEarly);
}

TEST(BusWordsTest, RefuseWhatIsNotOneOfThem) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"at 1s adc ideal\n", "setup only"},
      {"at 1s ssp ideal\n", "setup only"},
      {"adc exact\n", "unknown word 'exact' (expected ideal)"},
      {"at 1s fault reset-hang maybe\n", "unknown word 'maybe' (expected on, off)"},
      {"at 1s fault byte-stall\n", "on or off"},
      {"at 1s fault monitor-vanish -1\n", "out of range"},
      {"at 1s fault monitor-vanish 1.5\n", "whole number"},
      {"at 1s fault meltdown on\n", "expected reset-hang, byte-stall, monitor-vanish"},
  };
  for (const auto& c : cases) {
    auto r = parse_scenario(c.text, "x.scn");
    ASSERT_EQ(r.errors.size(), 1u) << c.text;
    EXPECT_NE(r.errors[0].message.find(c.message), std::string::npos)
        << c.text << " -> " << r.errors[0].message;
  }
}

// A part's ROM id with any bytes: a serial and an etched CRC of 0x00 or 0xFF.
TEST(BusWordsTest, TheBatterySerialTakesAnyCrcByte) {
  for (const char* text : {"battery serial 0 crc 0\nat 10s end\n", "battery serial 0xFFFFFFFFFFFF crc 0xFF\nat 10s end\n"}) {
    SCOPED_TRACE(text);
    auto r = parse_scenario(text, "serial.scn");
    for (const auto& e : r.errors) ADD_FAILURE() << format_error("serial.scn", e);
    ASSERT_EQ(r.scenario.setup.size(), 1u);
    ASSERT_EQ(r.scenario.setup[0].bytes.size(), 1u);
    EXPECT_EQ(r.scenario.setup[0].bytes[0], r.scenario.setup[0].number == 0 ? 0x00 : 0xFF);
    RunReport run = run_scenario(r.scenario, RunOptions{});
    for (const auto& m : run.messages) ADD_FAILURE() << m;
    EXPECT_EQ(run.exit_code, 0);
  }
}

// The monitor's serial number: 48 bits, setup only; a run takes it.
TEST(BusWordsTest, TheBatterySerialIsASetupWordOf48Bits) {
  auto r = parse_scenario("battery serial 0xFFFFFFFFFFFF\nat 10s end\n", "serial.scn");
  for (const auto& e : r.errors) ADD_FAILURE() << format_error("serial.scn", e);
  ASSERT_EQ(r.scenario.setup.size(), 1u);
  EXPECT_EQ(r.scenario.setup[0].action, Action::BatterySerial);
  EXPECT_EQ(r.scenario.setup[0].number, 281474976710655.0);
  RunReport run = run_scenario(r.scenario, RunOptions{});
  for (const auto& m : run.messages) ADD_FAILURE() << m;
  EXPECT_EQ(run.exit_code, 0);

  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"battery serial 0x1000000000000\n", "out of range"},
      {"battery serial 1.5\n", "whole number"},
      {"battery serial 5 crc 256\n", "out of range"},
      {"battery serial 5 crc\n", "CRC byte"},
      {"battery serial 5 cr 1\n", "crc"},
      {"at 1s battery serial 5\n", "setup only"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_scenario(c.text, "t.scn");
    ASSERT_EQ(parsed.errors.size(), 1u);
    EXPECT_NE(parsed.errors[0].message.find(c.message), std::string::npos) << parsed.errors[0].message;
  }
}

}  // namespace
}  // namespace battsim
