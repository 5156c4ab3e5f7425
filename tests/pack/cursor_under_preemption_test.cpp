// Two clients that move bytes through the stream while a third, at
// the same level, computes, under seeded pre-emption schedules (which also
// switch threads on the way out of a kernel service, just after the port's
// lock is released, as a timer interrupt could): each byte has its own
// address and the cursor moves once per byte.
#include <algorithm>
#include <memory>

#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

class CursorUnderPreemptionTest : public PackTest {
 protected:
  static constexpr int kSchedules = 60, kBytesEach = 4;
  static std::vector<uint8_t> Content() {
    std::vector<uint8_t> c;
    for (int i = 0; i < 2 * kBytesEach; ++i) c.push_back(static_cast<uint8_t>(0x30 + i));
    return c;
  }
  void SetUp() override {
    PackTest::SetUp();
    pack().load_memory(0, Content());
    Rewind();
    ssp().clear_frames();
  }
  // An application thread that computes for 60 ms of device time.
  std::function<void()> Computing() {
    Scheduler* sched = &hh->kernel().sched;
    return [sched] {
      for (int i = 0; i < 600; ++i) {
        sched->consume(micros(100));
        sched->preemption_point();
      }
    };
  }
  // The addresses of the transactions on the wire, all of the kind expected.
  std::vector<uint8_t> Addresses(Transaction::Kind kind) {
    std::vector<Transaction> ts;
    EXPECT_TRUE(SplitTransactions(Wire(), &ts)) << "transactions interleaved on the wire";
    std::vector<uint8_t> out;
    for (const Transaction& t : ts) {
      EXPECT_EQ(t.kind, kind);
      out.push_back(t.address);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(CursorUnderPreemptionTest, TwoReadersReadEachAddressOnce) {
  ForEachSchedule(kSchedules, [&] {
    std::vector<uint8_t> first, second;
    auto reader = [](std::vector<uint8_t>* into) {
      return [into] {
        for (int i = 0; i < kBytesEach; ++i) {
          uint8_t b = 0;
          SPI_Read(kOpenContext, &b, 1);
          into->push_back(b);
        }
      };
    };
    RunClientsAtOnce({reader(&first), reader(&second), Computing()});
    std::vector<uint8_t> addresses(2 * kBytesEach), both = first;
    for (int i = 0; i < 2 * kBytesEach; ++i) addresses[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(Addresses(Transaction::Read), addresses);
    both.insert(both.end(), second.begin(), second.end());
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, Content()) << "a byte read twice, another not at all";
    EXPECT_EQ(g_Driver.PackCursor, 2u * kBytesEach);
  });
}

TEST_F(CursorUnderPreemptionTest, TwoWritersWriteTwoAddresses) {
  ForEachSchedule(kSchedules, [&] {
    RunClientsAtOnce({[] {
                        uint8_t b = 0xA0;
                        SPI_Write(kOpenContext, &b, 1);
                      },
                      [] {
                        uint8_t b = 0xB0;
                        SPI_Write(kOpenContext, &b, 1);
                      },
                      Computing()});
    EXPECT_EQ(Addresses(Transaction::Write), (std::vector<uint8_t>{0, 1}));
    std::vector<uint8_t> memory(pack().memory().begin(), pack().memory().begin() + 2);
    std::sort(memory.begin(), memory.end());
    EXPECT_EQ(memory, (std::vector<uint8_t>{0xA0, 0xB0}));
    EXPECT_EQ(g_Driver.PackCursor, 2u);
  });
}

}  // namespace
}  // namespace vh::test
