// The control flag (code 14) is in the page before interrupt 21 is signalled:
// the thread that serves the interrupt, of higher priority than the caller,
// runs the moment it is signalled and reads the flag the call stored.
#include <memory>

#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

using ControlFlagInterruptTest = PackTest;

TEST_F(ControlFlagInterruptTest, ServiceThreadWokenByInterrupt21ReadsTheNewFlag) {
  auto seen = std::make_shared<std::vector<int>>();
  Scheduler& sched = hh->kernel().sched;
  Handheld* handheld = hh.get();
  SimThread* service = sched.spawn("interrupt 21", [seen, handheld] {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    InterruptInitialize(21, event, nullptr, 0);
    for (int i = 0; i < 2; ++i) {
      if (WaitForSingleObject(event, 5000) != WAIT_OBJECT_0) return;
      seen->push_back(handheld->page_byte(kPagePackControlFlagOffset));
      InterruptDone(21);
    }
    CloseHandle(event);
  });
  service->priority = Scheduler::kNormalPriority - 1;
  hh->run_for(millis(1));  // the service thread waits
  EXPECT_TRUE(IoctlWithInput(14, 0xFF).result);
  EXPECT_TRUE(IoctlWithInput(14, 0xFE).result);
  hh->run_for(millis(10));
  EXPECT_EQ(*seen, (std::vector<int>{1, 0}));
}

}  // namespace
}  // namespace vh::test
