// Clients that move bytes through the stream alongside threads that compute,
// under seeded pre-emption schedules (which also switch threads on the way
// out of a kernel service, just after the port's lock is released, as a timer
// interrupt could): each byte has its own address and the cursor moves once
// per byte.
#include <algorithm>
#include <memory>

#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

class CursorUnderPreemptionTest : public PackTest {
 protected:
  static constexpr int kSchedules = 30, kBytesEach = 4;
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

// A background writer below normal shares its level with a computing
// thread, a worker at normal computes in bursts, and a foreground writer
// above normal polls for the port: a background writer pre-empted just after
// its release can stay off the CPU for the whole of the foreground writer's
// byte.
TEST_F(CursorUnderPreemptionTest, WritersOfDifferentLevelsWriteEachAddressOnce) {
  ForEachSchedule(kSchedules, [&] {
    Scheduler* sched = &hh->kernel().sched;
    auto writers_done = std::make_shared<int>(0);
    auto writer = [writers_done](uint8_t first) {
      return [writers_done, first] {
        for (int i = 0; i < kBytesEach; ++i) {
          uint8_t b = static_cast<uint8_t>(first + i);
          SPI_Write(kOpenContext, &b, 1);
        }
        ++*writers_done;
      };
    };
    struct Client {
      std::function<void()> body;
      int level;
    };
    const Client clients[] = {
        {writer(0xA0), Scheduler::kNormalPriority + 1},
        {[sched, writers_done] {
           while (*writers_done < 2) {
             sched->consume(millis(1));
             sched->preemption_point();
           }
         },
         Scheduler::kNormalPriority + 1},
        {[sched, writers_done] {
           while (*writers_done < 2) {
             for (int i = 0; i < 50; ++i) {
               sched->consume(micros(100));
               sched->preemption_point();
             }
             Sleep(2);
           }
         },
         Scheduler::kNormalPriority},
        {writer(0xB0), Scheduler::kNormalPriority - 1},
    };
    auto ended = std::make_shared<int>(0);
    for (const Client& c : clients) {
      sched->spawn("client", [body = c.body, ended] {
        body();
        ++*ended;
      })->priority = c.level;
    }
    ASSERT_TRUE(hh->run_until([ended] { return *ended == 4; }, seconds(60)));
    std::vector<uint8_t> addresses(2 * kBytesEach), expected;
    for (int i = 0; i < 2 * kBytesEach; ++i) addresses[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(Addresses(Transaction::Write), addresses);
    for (int i = 0; i < kBytesEach; ++i) expected.push_back(static_cast<uint8_t>(0xA0 + i));
    for (int i = 0; i < kBytesEach; ++i) expected.push_back(static_cast<uint8_t>(0xB0 + i));
    std::vector<uint8_t> memory(pack().memory().begin(), pack().memory().begin() + 2 * kBytesEach);
    std::sort(memory.begin(), memory.end());
    EXPECT_EQ(memory, expected) << "a byte overwritten by the other writer's";
    EXPECT_EQ(g_Driver.PackCursor, 2u * kBytesEach);
  });
}

}  // namespace
}  // namespace vh::test
