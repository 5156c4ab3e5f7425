// The scenario language's reading: times, numbers, and errors that name
// FILE:LINE:COL and what is wrong.
#include <gtest/gtest.h>

#include "sim/duration.h"
#include "sim/numbers.h"
#include "sim/parser.h"

namespace battsim {
namespace {

TEST(DurationTest, ReadsUnitsAndRunsOfUnits) {
  struct Case {
    const char* text;
    vh::Nanos expected;
  } cases[] = {
      {"250ms", vh::millis(250)}, {"90s", vh::seconds(90)},      {"15m", vh::minutes(15)},
      {"2h", vh::hours(2)},       {"1d", vh::hours(24)},         {"1h30m", vh::minutes(90)},
      {"45", vh::seconds(45)},    {"0", 0},                      {"1d2h3m4s5ms", vh::hours(26) + vh::minutes(3) + vh::seconds(4) + vh::millis(5)},
      {"1.5s", vh::millis(1500)},
  };
  for (const auto& c : cases) {
    auto d = parse_duration(c.text);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(*d, c.expected) << c.text;
  }
}

TEST(DurationTest, RefusesWhatIsNotATime) {
  for (const char* bad : {"", "h", "5x", "1h30", "-5s", "1..2s", "5 s", "0x10s", "1h-5m", "99999999999d", "10000000d10000000d10000000d10000000d10000000d"}) {
    EXPECT_FALSE(parse_duration(bad).has_value()) << bad;
  }
}

TEST(DurationTest, FormatsWhatItReadsBack) {
  for (vh::Nanos t : {vh::Nanos{0}, vh::millis(250), vh::seconds(5), vh::minutes(90), vh::hours(49) + vh::seconds(7),
                      vh::millis(5500), vh::Nanos{5200}, vh::Nanos{1}, vh::minutes(28) + vh::Nanos{1723693600}}) {
    auto back = parse_duration(format_duration(t));
    ASSERT_TRUE(back.has_value()) << format_duration(t);
    EXPECT_EQ(*back, t) << format_duration(t);
  }
  EXPECT_EQ(format_duration(vh::minutes(90)), "1h30m");
  EXPECT_EQ(format_duration(vh::millis(250)), "250ms");
  // Plain decimals at every length, never an exponent.
  EXPECT_EQ(format_duration(vh::Nanos{5200}), "0.0000052s");
  EXPECT_EQ(format_duration(vh::Nanos{1}), "0.000000001s");
  EXPECT_EQ(format_duration(vh::minutes(28) + vh::Nanos{1723693600}), "28m1.7236936s");
}

TEST(NumberTest, DecimalAndHexadecimal) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {{"0x11", 17}, {"0XfF", 255}, {"42", 42}, {"-5", -5}, {"-12.5", -12.5}, {"0.25", 0.25}, {"+3", 3}, {"007", 7}};
  for (const auto& c : cases) {
    auto v = parse_number(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_DOUBLE_EQ(*v, c.expected) << c.text;
  }
  for (const char* bad : {"", "-", "0x", "0x1g", "1.2.3", "12abc", ".", "0x1.5", "1e5"}) {
    EXPECT_FALSE(parse_number(bad).has_value()) << bad;
  }
}

TEST(ParserTest, ReadsEveryStatementOfTheLanguage) {
  const char* text =
      "# every statement once\n"
      "battery capacity 1400\n"
      "battery soc 80%   # also sets the ACR at setup\n"
      "eeprom 0x20 0x05 0x14 255\n"
      "temperature -5.5\n"
      "page ReserveLevel 2\n"
      "\n"
      "at 0 ac on\n"
      "at 1s ac off\n"
      "at 2s temperature 45\n"
      "at 3s load 120.5\n"
      "at 4s battery soc 50%\n"
      "at 5s battery acr 700\n"
      "at 6s battery absent\n"
      "at 7s battery present\n"
      "at 8s pack type 3\n"
      "at 9s pack none\n"
      "at 10s pack power on\n"
      "at 11s pack power off\n"
      "at 12s pack status 1 2 0x03 4\n"
      "at 13s card insert\n"
      "at 14s card remove\n"
      "at 15s suspend\n"
      "at 16s wake\n"
      "at 17s page EventFlags 0x02\n"
      "at 18s ioctl 5\n"
      "at 18s ioctl 0x0E 1\n"
      "at 19s read\n"
      "at 20s write 0xA5\n"
      "at 21s sdpower on\n"
      "at 22s sdpower off\n"
      "at 23s expect ioctl.out0 == 0x11\n"
      "at 23s expect led1 == fast within 1m\n"
      "at 23s expect BatteryPercent >= 10 for 1h30m\n"
      "at 2h end\n";
  auto r = parse_scenario(text, "all.scn");
  for (const auto& e : r.errors) ADD_FAILURE() << format_error("all.scn", e);
  ASSERT_EQ(r.scenario.setup.size(), 5u);
  EXPECT_EQ(r.scenario.setup[2].bytes, (std::vector<uint8_t>{0x05, 0x14, 0xFF}));
  EXPECT_DOUBLE_EQ(r.scenario.setup[3].number, -5.5);
  ASSERT_EQ(r.scenario.timeline.size(), 28u);
  EXPECT_EQ(r.scenario.timeline[12].bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
  const Statement& ioctl = r.scenario.timeline[19];
  EXPECT_EQ(ioctl.action, Action::Ioctl);
  EXPECT_TRUE(ioctl.has_byte);
  EXPECT_EQ(ioctl.byte, 1u);
  const Expectation& within = *r.scenario.timeline[25].expect;
  EXPECT_EQ(within.window, Window::Within);
  EXPECT_EQ(within.duration, vh::minutes(1));
  EXPECT_EQ(within.value, static_cast<double>(LedState::Fast));
  EXPECT_EQ(r.scenario.timeline[26].expect->duration, vh::minutes(90));
  ASSERT_TRUE(r.scenario.end.has_value());
  EXPECT_EQ(*r.scenario.end, vh::hours(2));
}

TEST(ParserTest, SortsTheTimelineByTimeKeepingFileOrderWithinATime) {
  auto r = parse_scenario("at 10s page ReserveLevel 1\nat 5s ac on\nat 10s page ReserveLevel 2\nat 5s ac off\n", "t.scn");
  ASSERT_TRUE(r.ok());
  std::vector<int> lines;
  for (const auto& s : r.scenario.timeline) lines.push_back(s.line);
  EXPECT_EQ(lines, (std::vector<int>{2, 4, 1, 3}));
}

TEST(ParserTest, ErrorsNameLineColumnAndWhatIsWrong) {
  struct Case {
    const char* text;
    int line, column;
    const char* message;  // a part of it
  } cases[] = {
      {"at 1s ac sideways\n", 1, 10, "unknown word 'sideways'"},
      {"at 1s fly\n", 1, 7, "unknown word 'fly'"},
      {"at soon ac on\n", 1, 4, "bad time 'soon'"},
      {"at\n", 1, 3, "expected a time"},
      {"at 5s\n", 1, 6, "expected a statement"},
      {"at 1s temperature hot\n", 1, 19, "bad number 'hot'"},
      {"at 1s temperature 500\n", 1, 19, "out of range"},
      {"at 1s load 0x\n", 1, 12, "bad number"},
      {"at 1s battery soc 120%\n", 1, 19, "out of range"},
      {"at 1s ac on\nbattery soc 50%\n", 2, 1, "setup statement after the start"},
      {"at 1s battery capacity 1400\n", 1, 7, "setup only"},
      {"at 1s eeprom 0x20 1\n", 1, 7, "setup only"},
      {"eeprom 0x10 1\n", 1, 8, "out of range"},
      {"eeprom 0x3E 1 2 3\n", 1, 17, "past address 0x3F"},
      {"eeprom 0x20\n", 1, 12, "expected EEPROM bytes"},
      {"at 1s expect Bogus == 1\n", 1, 14, "unknown observable 'Bogus'"},
      {"at 1s expect AcOnline =< 1\n", 1, 23, "unknown comparison"},
      {"at 1s expect AcOnline == yes\n", 1, 26, "bad number 'yes'"},
      {"at 1s expect led1 == purple\n", 1, 22, "bad LED state"},
      {"at 1s expect led1 > on\n", 1, 19, "compare only with == or !="},
      {"at 1s expect AcOnline == 1 during 5s\n", 1, 28, "unknown word 'during'"},
      {"at 1s expect AcOnline == 1 within 5x\n", 1, 35, "bad time '5x'"},
      {"at 1s expect AcOnline == 1 for\n", 1, 31, "expected a duration"},
      {"at 1s expect gpio85 == 1\n", 1, 14, "unknown observable"},
      {"at 1s page Nope 1\n", 1, 12, "unknown page field 'Nope'"},
      {"at 1s page ReserveLevel 256\n", 1, 25, "out of range"},
      {"at 1s page ReserveLevel 1.5\n", 1, 25, "whole number"},
      {"at 1s ioctl\n", 1, 12, "expected control code"},
      {"at 1s ioctl 3 256\n", 1, 15, "out of range"},
      {"at 1s write\n", 1, 12, "expected byte to write"},
      {"at 1s read 3\n", 1, 12, "unexpected '3'"},
      {"at 1s pack status 1 2 3\n", 1, 24, "expected status byte"},
      {"ioctl 3\n", 1, 1, "client call"},
      {"end\n", 1, 1, "'end' needs a time"},
      {"  suspend\n", 1, 3, "power button"},
      {"expect AcOnline == 1 for 5s\n", 1, 1, "needs a start"},
      {"at 1h end\nat 2h ac on\n", 2, 7, "after the run ends"},
      {"at 1h end\nat 50m expect AcOnline == 0 for 20m\n", 2, 8, "runs past the end"},
      {"at 1h end\nat 2h end\n", 2, 7, "a second 'end'"},
  };
  for (const auto& c : cases) {
    auto r = parse_scenario(c.text, "x.scn");
    ASSERT_EQ(r.errors.size(), 1u) << c.text;
    const ParseError& e = r.errors[0];
    EXPECT_EQ(e.line, c.line) << c.text << " -> " << e.message;
    EXPECT_EQ(e.column, c.column) << c.text << " -> " << e.message;
    EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text << " -> " << e.message;
  }
}

TEST(ParserTest, ReportsEveryBadLineNotJustTheFirst) {
  auto r = parse_scenario("at 1s ac on\nat 2s fly\n\n# fine\nat 3s ac maybe\n", "two.scn");
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(format_error("two.scn", r.errors[0]), "two.scn:2:7: unknown word 'fly'");
  EXPECT_EQ(r.errors[1].line, 5);
}

TEST(ParserTest, CommentsTabsAndCarriageReturnsAreBlanks) {
  auto r = parse_scenario("\t# only a comment\r\nat 1s\tac on# trailing\r\n   \r\n", "crlf.scn");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.scenario.timeline.size(), 1u);
}

}  // namespace
}  // namespace battsim
