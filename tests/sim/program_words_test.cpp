// The scenario words of other programs and components and of the kernel's
// and the bus's faults: what each parses to, what is refused, and what a run
// then does.
#include <gtest/gtest.h>

#include "sim/parser.h"
#include "sim/runner.h"

namespace battsim {
namespace {

struct Parsed {
  const char* text;
  Action action;
  Condition when;
};

TEST(ProgramWordsTest, EachWordReadsAsItsStatement) {
  const Parsed cases[] = {
      {"at 1m read if awake\n", Action::Read, Condition::Awake},
      {"at 1m ioctl 0 5 if awake\n", Action::Ioctl, Condition::Awake},
      {"at 1m page ReserveLevel 3 if powered\n", Action::Page, Condition::Powered},
      {"at 1m clients 5 if powered\n", Action::Clients, Condition::Powered},
      {"at 1m request 2\n", Action::Request, Condition::Always},
      {"at 1m suspend during refresh\n", Action::SuspendInRefresh, Condition::Always},
      {"at 1m fault byte-stall after 3\n", Action::FaultByteStallAfter, Condition::Always},
      {"at 1m fault registry set 2\n", Action::FaultRegistry, Condition::Always},
      {"at 1m fault wait\n", Action::FaultWait, Condition::Always},
      {"at 1m fault eeprom 0x24 7\n", Action::FaultEeprom, Condition::Always},
      {"fault service CreateThread 1\n", Action::FaultService, Condition::Always},
      {"one-wire clock 20000000\n", Action::OneWireClock, Condition::Always},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = parse_scenario(c.text, "t.scn");
    ASSERT_TRUE(p.ok()) << format_error("t.scn", p.errors.front());
    const Statement& s = p.scenario.setup.empty() ? p.scenario.timeline.at(0) : p.scenario.setup.at(0);
    EXPECT_EQ(s.action, c.action);
    EXPECT_EQ(s.when, c.when);
  }
  // The condition comes off the end: the optional byte before it is still read.
  auto p = parse_scenario("at 1m ioctl 0 5 if awake\n", "t.scn");
  EXPECT_TRUE(p.scenario.timeline[0].has_byte);
  EXPECT_EQ(p.scenario.timeline[0].byte, 5u);
}

TEST(ProgramWordsTest, BadInputIsRefusedWithAClearMessage) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"read if awake\n", "go only with a timed client call"},
      {"at 1m ac on if awake\n", "go only with a timed client call"},
      {"at 1m expect soc > 1 if awake\n", "go only with a timed client call"},
      {"at 1m read if asleep\n", "unknown condition 'asleep'"},
      {"clients 5\n", "give it a time"},
      {"request 1\n", "give it a time"},
      {"suspend during refresh\n", "give it a time"},
      {"at 1m fault service VirtualAlloc 1\n", "setup only"},
      {"at 1m one-wire clock 20000000\n", "setup only"},
      {"fault service Sleep 1\n", "unknown word 'Sleep'"},
      {"at 1m fault registry write 1\n", "unknown word 'write'"},
      {"at 1m fault registry set 0\n", "out of range"},
      {"at 1m fault eeprom 0x40 1\n", "out of range"},
      {"at 1m request 8\n", "out of range"},
      {"at 1m suspend now\n", "unknown word 'now' (expected during)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_scenario(c.text, "t.scn");
    ASSERT_EQ(parsed.errors.size(), 1u);
    EXPECT_NE(parsed.errors[0].message.find(c.message), std::string::npos) << parsed.errors[0].message;
  }
}

RunReport run(const char* text) {
  auto p = parse_scenario(text, "t.scn");
  EXPECT_TRUE(p.ok()) << format_error("t.scn", p.errors.front());
  RunOptions opt;
  opt.keep_samples = false;
  return run_scenario(p.scenario, opt);
}

// A program does not call a driver while the system sleeps: made `if awake`,
// the call waits for nothing and fails nothing; made plainly, it hangs for
// its 10 minutes, as the language has always said.
TEST(ProgramWordsTest, ACallIfAwakeIsNotMadeOnASleepingSystem) {
  RunReport plain = run("at 1m suspend\nat 2m read\nat 3m wake\nat 4m end\n");
  EXPECT_EQ(plain.failed, 1);
  RunReport program = run("at 1m suspend\nat 2m read if awake\nat 2m ioctl 13 1 if awake\nat 3m wake\n"
                          "at 3m1s read if awake\nat 4m end\n");
  EXPECT_EQ(program.failed, 0) << program.messages.front();
  EXPECT_EQ(program.device_time, vh::minutes(4));
}

// The press waits for a refresh under way, and lands inside it.
TEST(ProgramWordsTest, SuspendDuringRefreshPressesTheButtonInTheNextRefresh) {
  RunReport r = run("at 30s suspend during refresh\nat 30s expect suspended == 0\nat 41s expect suspended == 1\n"
                    "at 41s expect suspends == 1\nat 1m wake\nat 2m end\n");
  EXPECT_EQ(r.failed, 0) << r.messages.front();
  EXPECT_EQ(r.held, 3);
}

// A burst's threads all return, even those a suspend a few milliseconds
// later cuts: the calls end, aborted, once the system wakes.
TEST(ProgramWordsTest, ABurstThatASuspendCutsReturnsAfterTheWake) {
  for (const char* seed : {"879776", "15507", "232242"}) {
    SCOPED_TRACE(seed);
    std::string text = std::string("at 1m clients ") + seed + "\nat 1m3ms suspend\nat 30m wake\nat 45m end\n";
    RunReport r = run(text.c_str());
    EXPECT_EQ(r.failed, 0) << r.messages.front();
  }
}

// SPI_Init fails when the setup makes one of its services fail: the driver
// is not there and nothing of the timeline runs, but that is what the
// scenario asked for; a check it holds cannot be judged.
TEST(ProgramWordsTest, AServiceFaultThatStopsTheLoadEndsTheRunThere) {
  RunReport quiet = run("fault service VirtualAlloc 1\nat 1m read\nat 2m end\n");
  EXPECT_EQ(quiet.exit_code, 0) << quiet.messages.front();
  EXPECT_EQ(quiet.monitor_passes, 0u);
  EXPECT_NE(quiet.messages.front().find("did not load"), std::string::npos);
  RunReport checked = run("fault service VirtualAlloc 1\nat 1m expect BatteryPercent > 0\nat 2m end\n");
  EXPECT_EQ(checked.exit_code, 1);
  EXPECT_NE(checked.messages.back().find("not judged"), std::string::npos) << checked.messages.back();
}

}  // namespace
}  // namespace battsim
