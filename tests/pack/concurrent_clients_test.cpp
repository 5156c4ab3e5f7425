// Several clients on the channel at once. Every transaction blocks inside
// itself (its Sleep pauses), so without serialisation a second client's bytes
// would land between a first client's write-enable and write, or inside the
// status exchange while the frame pin is held.
#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

using Bytes = std::vector<uint8_t>;
using ConcurrentClientsTest = PackTest;

std::function<void()> Writer(const Bytes& bytes) {
  return [bytes] {
    for (uint8_t b : bytes) SPI_Write(kOpenContext, &b, 1);
  };
}

// The bytes of `mine` appear in `memory` in their order.
bool InOrder(const Bytes& memory, const Bytes& mine) {
  size_t k = 0;
  for (uint8_t m : memory) {
    if (k < mine.size() && m == mine[k]) ++k;
  }
  return k == mine.size();
}

TEST_F(ConcurrentClientsTest, TwoWritersKeepTheirStreamsWhole) {
  const Bytes a = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  const Bytes b = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};
  Rewind();
  ssp().clear_frames();
  pack().clear_operations();
  RunClientsAtOnce({Writer(a), Writer(b)});

  std::vector<Transaction> ts;
  ASSERT_TRUE(SplitTransactions(Wire(), &ts)) << "transactions interleaved on the wire";
  ASSERT_EQ(16u, ts.size());
  for (size_t i = 0; i < ts.size(); ++i) {
    EXPECT_EQ(Transaction::Write, ts[i].kind);
    EXPECT_EQ(i, ts[i].address) << "each write at its own address";
  }
  for (const auto& op : pack().operations()) {
    EXPECT_EQ(OptionPack::Operation::Write, op.kind) << "no write lost its write-enable";
  }
  Bytes memory(pack().memory().begin(), pack().memory().begin() + 16);
  EXPECT_TRUE(InOrder(memory, a));
  EXPECT_TRUE(InOrder(memory, b));
  EXPECT_EQ(16u, g_Driver.PackCursor);
}

// Pre-empted anywhere, between any two bytes on the wire, a client still
// finishes its transaction before the other starts one.
TEST_F(ConcurrentClientsTest, TwoClientsPreemptedAnywhereKeepTheirTransactionsWhole) {
  const Bytes a = {0xA0, 0xA1, 0xA2};
  ForEachSchedule(30, [&] {
    Rewind();
    ssp().clear_frames();
    std::array<uint8_t, 4> status{};
    DWORD returned = 0;
    RunClientsAtOnce({Writer(a), [&] { SPI_IOControl(kOpenContext, 0, nullptr, 0, status.data(), 4, &returned); }});
    std::vector<Transaction> ts;
    EXPECT_TRUE(SplitTransactions(Wire(), &ts)) << "transactions interleaved on the wire";
    EXPECT_EQ(4u, returned);
    EXPECT_EQ(3u, g_Driver.PackCursor);
  });
}

TEST_F(ConcurrentClientsTest, ReadersAndAStatusQueryDoNotDisturbEachOther) {
  Bytes content;
  for (int i = 0; i < 16; ++i) content.push_back(static_cast<uint8_t>(0x30 + i));
  pack().load_memory(0, content);
  pack().set_status(0x51, 0x52, 0x06, 0x54);
  Rewind();
  ssp().clear_frames();
  Bytes first, second;
  auto reader = [](Bytes* into) {
    return [into] {
      for (int i = 0; i < 8; ++i) {
        uint8_t b = 0;
        SPI_Read(kOpenContext, &b, 1);
        into->push_back(b);
      }
    };
  };
  std::array<uint8_t, 4> status{};
  DWORD returned = 0;
  RunClientsAtOnce({
      reader(&first),
      [&] { SPI_IOControl(kOpenContext, 0, nullptr, 0, status.data(), 4, &returned); },
      reader(&second),
  });
  std::vector<Transaction> ts;
  EXPECT_TRUE(SplitTransactions(Wire(), &ts)) << "transactions interleaved on the wire";
  EXPECT_EQ((std::array<uint8_t, 4>{0x51, 0x52, 0x06, 0x54}), status);
  // The readers share the cursor: together they read 0-15 once each, each
  // in its own order.
  EXPECT_EQ(16u, g_Driver.PackCursor);
  EXPECT_TRUE(InOrder(content, first));
  EXPECT_TRUE(InOrder(content, second));
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  std::sort(both.begin(), both.end());
  EXPECT_EQ(content, both);
}

// A client that streams writes does not starve one that asks in between: a
// status query that comes 2 ms into 20 writes is served as soon as the write
// in progress is done, not after all of them.
TEST_F(ConcurrentClientsTest, AWaitingClientIsServedBeforeAStreamingOneGoesOn) {
  Bytes twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(static_cast<uint8_t>(0xC0 + i));
  Rewind();
  ssp().clear_frames();
  bool writer_done = false, query_done = false;
  Kernel& k = hh->kernel();
  k.sched.spawn("writer", [&] {
    Writer(twenty)();
    writer_done = true;
  });
  std::array<uint8_t, 4> status{};
  DWORD returned = 0;
  k.sched.at(hh->now() + millis(2), [&] {
    k.sched.spawn("query", [&] {
      SPI_IOControl(kOpenContext, 0, nullptr, 0, status.data(), 4, &returned);
      query_done = true;
    });
  });
  ASSERT_TRUE(hh->run_until([&] { return writer_done && query_done; }, seconds(10)));
  std::vector<Transaction> ts;
  ASSERT_TRUE(SplitTransactions(Wire(), &ts)) << "transactions interleaved on the wire";
  size_t writes_before = 0;
  while (writes_before < ts.size() && ts[writes_before].kind == Transaction::Write) ++writes_before;
  ASSERT_LT(writes_before, ts.size()) << "the status exchange is on the wire";
  EXPECT_EQ(Transaction::Status, ts[writes_before].kind);
  EXPECT_LE(writes_before, 3u) << "served after the write that was in progress";
  EXPECT_EQ(20u, g_Driver.PackCursor);
}

// The port is served by priority: a client of high priority does not queue
// behind a waiting one of low priority, which a thread of middle priority
// keeps from running. A level-3 client writes; a level-5 client asks for the
// port; a level-4 thread computes for 500 ms; a level-2 client asks then. It
// is served as soon as the write in progress is done, long before the
// computation ends; the level-5 client writes after it.
// With the kernel's pre-emption on, a thread that becomes ready takes the CPU
// from one of lower priority at its next kernel call, as on the handheld.
class PreemptiveClientsTest : public PackTest {
 protected:
  void SetUp() override {
    config.preempt_seed = 1;
    PackTest::SetUp();
  }
};

TEST_F(PreemptiveClientsTest, AClientOfHigherPriorityIsNotQueuedBehindALowerOne) {
  Rewind();
  ssp().clear_frames();
  Kernel& k = hh->kernel();
  bool high_done = false, low_done = false, busy_done = false, busy_done_when_high_returned = true;
  auto client = [&](int priority, uint8_t value, bool* done) {
    return [&k, priority, value, done] {
      SetThreadPriority(CURRENT_THREAD_PSEUDO_HANDLE, priority);
      uint8_t b = value;
      SPI_Write(kOpenContext, &b, 1);
      *done = true;
    };
  };
  bool mid_done = false;
  k.sched.spawn("level 3", client(3, 0x33, &mid_done));
  k.sched.at(hh->now() + millis(1), [&] { k.sched.spawn("level 5", client(5, 0x55, &low_done)); });
  k.sched.at(hh->now() + millis(2), [&] {
    k.sched.spawn("level 4", [&] {
      SetThreadPriority(CURRENT_THREAD_PSEUDO_HANDLE, 4);
      for (int ms = 0; ms < 500; ++ms) {  // a kernel call every millisecond
        k.sched.consume(millis(1));
        SetLastError(0);
      }
      busy_done = true;
    });
  });
  k.sched.at(hh->now() + millis(3), [&] {
    k.sched.spawn("level 2", [&] {
      client(2, 0x22, &high_done)();
      busy_done_when_high_returned = busy_done;
    });
  });
  ASSERT_TRUE(hh->run_until([&] { return mid_done && low_done && high_done && busy_done; }, seconds(10)));
  EXPECT_FALSE(busy_done_when_high_returned) << "served while the level-4 thread still computes";
  std::vector<Transaction> ts;
  ASSERT_TRUE(SplitTransactions(Wire(), &ts)) << "transactions interleaved on the wire";
  ASSERT_EQ(3u, ts.size());
  const std::vector<uint8_t> memory(pack().memory().begin(), pack().memory().begin() + 3);
  EXPECT_EQ((std::vector<uint8_t>{0x33, 0x22, 0x55}), memory) << "level 3, then 2, then 5";
}

}  // namespace
}  // namespace vh::test
