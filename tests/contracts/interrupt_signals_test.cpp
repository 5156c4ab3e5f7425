// The system interrupts that other drivers own and that this driver signals
// from software, as their owners see them: the owner's bound event is
// released once a signal, and only when the driver's path asks for it.
#include <functional>
#include <memory>

#include "platform/peers/interrupt_owner.h"
#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

class InterruptSignalTest : public ContractTest {
 public:
  Handheld& Hh() { return *hh; }
  void SuspendAndResumeNow() { SuspendAndResume(); }
  void Ioctl(DWORD code, uint8_t input) {
    hh->call([this, code, input] {
      peers::StreamClient client(*hh);
      ASSERT_TRUE(client.open());
      BYTE in[1] = {input};
      client.io_control(code, in, 1, nullptr, 0, nullptr);
      client.close();
    });
  }
};

struct SignalCase {
  const char* what;
  uint32_t sys_intr;
  std::function<void(InterruptSignalTest&)> action;
  size_t releases;
};

TEST_F(InterruptSignalTest, TheOwnersEventIsReleasedOnceForEachSignalThePathAsksFor) {
  const SignalCase cases[] = {
      {"control code 14 with bit 0 set", 21, [](InterruptSignalTest& t) { t.Ioctl(14, 1); }, 1},
      {"control code 14 with bit 0 clear", 21, [](InterruptSignalTest& t) { t.Ioctl(14, 0); }, 1},
      {"control code 14 twice", 21,
       [](InterruptSignalTest& t) {
         t.Ioctl(14, 1);
         t.Ioctl(14, 0);
       },
       2},
      {"control code 5", 21, [](InterruptSignalTest& t) { t.Ioctl(5, 1); }, 0},
      {"a resume with the wake signal asked for", 28,
       [](InterruptSignalTest& t) {
         t.Hh().set_page_field(At("WakeSignalRequest"), 1, 1);
         t.SuspendAndResumeNow();
       },
       1},
      {"a resume without the wake signal", 28,
       [](InterruptSignalTest& t) { t.SuspendAndResumeNow(); }, 0},
      {"two resumes, the signal asked for before the first only", 28,
       [](InterruptSignalTest& t) {
         t.Hh().set_page_field(At("WakeSignalRequest"), 1, 0x80);
         t.SuspendAndResumeNow();
         t.SuspendAndResumeNow();
       },
       1},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    hh->set_battery_soc(60, true);
    StartMonitor();
    auto owner = std::make_unique<peers::InterruptOwner>(*hh, c.sys_intr);
    hh->run_for(millis(10));
    ASSERT_TRUE(owner->bound());
    c.action(*this);
    hh->run_for(seconds(1));
    EXPECT_EQ(c.releases, owner->count());
    EXPECT_EQ(0, hh->page_byte(At("WakeSignalRequest"))) << "no request left standing";
    owner->stop();
    ASSERT_TRUE(hh->run_until([&] { return owner->ended(); }, seconds(2)));
  }
}

}  // namespace
}  // namespace vh::test
