// The option pack's status codes as a client of the stream device sees them:
// control code 0 hands back the four status bytes as the pack sent them, and
// the components waiting on the pack's events are told what the code says.
// Codes 18 and 20 are the pack's second forms of 2 (the extended battery
// critical) and 4 (critically low); any other code tells nobody anything. A
// component that opens an event's name while a query runs finds it as the
// query's pulse leaves it, never signalled before.
#include <array>
#include <string>

#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

struct StatusCode {
  const char* name;
  uint8_t code;
  bool extend_critical;  // "ExtendCriticalEvent" pulsed
  bool critical_low;     // "ExtendedBatteryCriticalLow" pulsed
};

const StatusCode kCodes[] = {
    {"Code2", 2, true, false},    {"Code18", 18, true, false},  {"Code4", 4, false, true},
    {"Code20", 20, false, true},  {"Code3", 3, false, false},   {"Code19", 19, false, false},
    {"Code6", 6, false, false},   {"Code0x22", 0x22, false, false}, {"Code0x24", 0x24, false, false},
};

constexpr uint8_t kByte0 = 0xA5, kByte1 = 0x3C, kByte3 = 0x81;

class PackStatusCodeTest : public ContractTest, public ::testing::WithParamInterface<StatusCode> {
 protected:
  void SetUp() override {
    ContractTest::SetUp();
    StartMonitor();
    hh->option_pack().attach();
  }
  // The client's control code 0: what it reads, and what the call returned.
  struct ClientView {
    BOOL ok = FALSE;
    std::array<BYTE, 4> out{};
    DWORD returned = 0;
  };
  ClientView Query(uint8_t code) {
    hh->option_pack().set_status(kByte0, kByte1, code, kByte3);
    return hh->call([this] {
      ClientView v;
      peers::StreamClient client(*hh);
      if (!client.open()) return v;
      v.ok = client.io_control(0, nullptr, 0, v.out.data(), sizeof v.out, &v.returned);
      client.close();
      return v;
    });
  }
};

TEST_P(PackStatusCodeTest, ClientReadsItAndWaitersHearIt) {
  const StatusCode& c = GetParam();
  peers::EventWaiter& critical = Waiter(u"ExtendCriticalEvent");
  peers::EventWaiter& low = Waiter(u"ExtendedBatteryCriticalLow");
  peers::EventWaiter& removed = Waiter(u"ExtendedBatteryRemoved");
  hh->run_for(millis(100));
  ASSERT_TRUE(critical.waiting() && low.waiting() && removed.waiting());
  for (int query = 1; query <= 2; ++query) {
    SCOPED_TRACE(testing::Message() << "query " << query);
    const ClientView v = Query(c.code);
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(4u, v.returned);
    EXPECT_EQ((std::array<BYTE, 4>{kByte0, kByte1, c.code, kByte3}), v.out);
    hh->run_for(seconds(1));
    EXPECT_EQ(c.extend_critical ? size_t(query) : 0u, critical.count());
    EXPECT_EQ(c.critical_low ? size_t(query) : 0u, low.count());
    EXPECT_EQ(0u, removed.count()) << "the pack's removal signal is clear";
  }
}

// Nobody holds "ExtendedBatteryCriticalLow" but the query, for its length:
// two components that open the name in the middle of the query and wait are
// released by the query's pulse, one of them, as an auto-reset event's pulse
// releases one wait, and by nothing when the code asks for none.
TEST_P(PackStatusCodeTest, CriticalLowOpenersHearOnlyItsPulse) {
  const StatusCode& c = GetParam();
  ASSERT_EQ(nullptr, event(u"ExtendedBatteryCriticalLow")) << "nobody holds the name before the query";
  peers::EventWaiter& a = Waiter(u"ExtendedBatteryCriticalLow", {.open_after_ms = 50});
  peers::EventWaiter& b = Waiter(u"ExtendedBatteryCriticalLow", {.open_after_ms = 60});
  const ClientView v = Query(c.code);
  EXPECT_EQ(c.code, v.out[2]);
  ASSERT_TRUE(a.opened() && b.opened());
  hh->run_for(seconds(1));
  EXPECT_EQ(c.critical_low ? 1u : 0u, a.count() + b.count());
}

INSTANTIATE_TEST_SUITE_P(Codes, PackStatusCodeTest, ::testing::ValuesIn(kCodes),
                         [](const ::testing::TestParamInfo<StatusCode>& info) {
                           return std::string(info.param.name);
                         });

// A client of higher priority than the monitor thread that queries the pack
// as soon as the device is there runs before the thread has opened its
// events: the query is the first to open "ExtendedBatteryRemoved". Two
// components that open that name during the query are released by the
// query's pulse when the pack's removal signal is set, one of them, and by
// nothing when it is clear.
TEST_F(ContractTest, EarlyQueryReleasesRemovedWaitersByItsPulseOnly) {
  constexpr uint32_t kCpnStatusPackSignals = 0x04, kPackRemovedSignal = 0x40;
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removal signal set" : "removal signal clear");
    TearDown();
    SetUp();
    hh->option_pack().attach();
    hh->option_pack().set_status(0, 0, 6, 0);
    hh->cpn_status().poke(kCpnStatusPackSignals, removed ? kPackRemovedSignal : 0);
    LoadDriver();
    ASSERT_EQ(nullptr, event(u"ExtendedBatteryRemoved")) << "the monitor thread has not run yet";
    auto done = std::make_shared<bool>(false);
    Handheld* h = hh.get();
    SimThread* client = hh->kernel().sched.spawn("client", [h, done] {
      peers::StreamClient c(*h);
      if (c.open()) {
        BYTE out[4] = {};
        DWORD returned = 0;
        c.io_control(0, nullptr, 0, out, sizeof out, &returned);
        c.close();
      }
      *done = true;
    });
    client->priority = Scheduler::kNormalPriority - 1;
    const int above = Scheduler::kNormalPriority - 2;
    peers::EventWaiter& a = Waiter(u"ExtendedBatteryRemoved", {.open_after_ms = 50, .priority = above});
    peers::EventWaiter& b = Waiter(u"ExtendedBatteryRemoved", {.open_after_ms = 60, .priority = above});
    ASSERT_TRUE(hh->run_until([done] { return *done; }, seconds(2)));
    ASSERT_TRUE(a.opened() && b.opened());
    hh->cpn_status().poke(kCpnStatusPackSignals, 0);
    RunUntilIdle();
    hh->run_for(seconds(1));
    EXPECT_EQ(removed ? 1u : 0u, a.count() + b.count());
  }
}

}  // namespace
}  // namespace vh::test
