// The link gives the CPU away before a transaction's first frame (a client
// of the same priority that is ready runs first), and hands the port to the
// next client only once the transaction is finished with it: a waiting
// client of higher priority, which runs the moment the port is released,
// finds the cursor moved on and its own status answer kept apart.
#include <memory>

#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

using PortHandoffTest = PackTest;

TEST_F(PortHandoffTest, ReadyClientRunsBeforeTheFirstFrame) {
  const struct {
    const char* what;
    void (*call)();
  } cases[] = {
      {"read", [] { uint8_t b; SPI_Read(kOpenContext, &b, 1); }},
      {"write", [] { uint8_t b = 0x55; SPI_Write(kOpenContext, &b, 1); }},
      {"status", [] {
         BYTE out[4];
         DWORD n = 0;
         SPI_IOControl(kOpenContext, 0, nullptr, 0, out, 4, &n);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rewind();
    hh->run_for(millis(50));
    ssp().clear_frames();
    auto other = std::make_shared<Nanos>(-1);
    Scheduler* sched = &hh->kernel().sched;
    ASSERT_TRUE(RunTogether({c.call, [other, sched] { *other = sched->now(); }}));
    ASSERT_FALSE(ssp().frames().empty());
    ASSERT_GE(*other, 0);
    EXPECT_LT(*other, ssp().frames().front().t) << "the other client waited for the first frame";
  }
}

// Every read and write moves the cursor before the port goes to the next
// client: a client of higher priority that asked for the port while a
// transaction held it runs the moment it is released, and uses the next
// address.
TEST_F(PortHandoffTest, CursorMovesOnBeforeTheNextClientGetsThePort) {
  const struct {
    const char* what;
    void (*call)();
    Transaction::Kind kind;
  } cases[] = {
      {"read", [] { uint8_t b; SPI_Read(kOpenContext, &b, 1); }, Transaction::Read},
      {"write", [] { uint8_t b = 0x55; SPI_Write(kOpenContext, &b, 1); }, Transaction::Write},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rewind();
    ssp().clear_frames();
    Scheduler& sched = hh->kernel().sched;
    auto done = std::make_shared<int>(0);
    auto call = c.call;
    sched.spawn("first", [call, done] {
      call();
      ++*done;
    });
    // Into the pause that ends the transaction, with the port still held.
    hh->run_for(micros(900));
    ASSERT_EQ(*done, 0);
    SimThread* second = sched.spawn("second", [call, done] {
      call();
      ++*done;
    });
    second->priority = Scheduler::kNormalPriority - 1;
    ASSERT_TRUE(hh->run_until([done] { return *done == 2; }, seconds(5)));
    std::vector<Transaction> t;
    ASSERT_TRUE(SplitTransactions(Wire(), &t));
    std::vector<uint8_t> addresses;
    for (const auto& x : t) {
      if (x.kind == c.kind) addresses.push_back(x.address);
    }
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0], 0);
    EXPECT_EQ(addresses[1], 1) << "the second client used the first one's address";
    EXPECT_EQ(g_Driver.PackCursor, 2u);
  }
}

}  // namespace
}  // namespace vh::test
