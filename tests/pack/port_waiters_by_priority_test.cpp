// Clients waiting for the port get it by their priority: one of higher
// priority that asks while a client of lower priority already waits goes
// first when the port is released, however the two waiters' polls fall
// against the release.
#include <memory>
#include <string>
#include <vector>

#include "driver/battmgr.h"
#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

constexpr DWORD kOpenContext = 4;

using PortWaitersByPriorityTest = PackTest;

TEST_F(PortWaitersByPriorityTest, AHigherWaiterAskingLaterGetsThePortFirst) {
  // When the higher client asks, after the lower one (within the holder's
  // transaction), in microseconds: spread over a millisecond, the lower's poll.
  for (Nanos later : {micros(100), micros(300), micros(500), micros(700), micros(900)}) {
    SCOPED_TRACE(testing::Message() << "the higher asks " << later << " ns after the lower");
    Rewind();
    Scheduler& sched = hh->kernel().sched;
    auto order = std::make_shared<std::vector<std::string>>();
    auto read = [order](const char* who) {
      return [order, who] {
        uint8_t b;
        SPI_Read(kOpenContext, &b, 1);
        order->push_back(who);
      };
    };
    sched.spawn("holder", [] {
      uint8_t b = 0x55;
      SPI_Write(kOpenContext, &b, 1);  // about 11 ms
    });
    hh->run_for(millis(2));
    SimThread* low = sched.spawn("low", read("low"));
    low->priority = Scheduler::kNormalPriority + 1;
    hh->run_for(later);
    SimThread* high = sched.spawn("high", read("high"));
    high->priority = Scheduler::kNormalPriority - 1;
    ASSERT_TRUE(hh->run_until([order] { return order->size() == 2; }, seconds(5)));
    EXPECT_EQ((std::vector<std::string>{"high", "low"}), *order);
  }
}

}  // namespace
}  // namespace vh::test
