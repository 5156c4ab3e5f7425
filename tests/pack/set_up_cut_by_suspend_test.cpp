// A set-up code that a suspend cuts, at any of its steps: the sleep resets
// the port, so after the resume the port is set up only if the code's set-up
// ran after it. A stream transfer must tell the client the truth either way:
// it reports its byte only when its frames went out, and otherwise fails with
// ERROR_NOT_READY, leaving the pack and the cursor alone.
#include <algorithm>
#include <memory>
#include <string>

#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

class SetUpCutBySuspendTest : public PackTest {
 protected:
  // Steps (kernel calls and bus accesses) of one call of the code.
  uint64_t CodeSteps(DWORD code) {
    const uint64_t from = hh->kernel().sched.points();
    Ioctl(code);
    return hh->kernel().sched.points() - from;
  }

  // On a fresh handheld: the code on a client thread with a suspend landing
  // at `step`, half a minute asleep, the resume, and the rest of the call.
  // False when the call ended before the step.
  bool CodeWithSuspendAt(DWORD code, uint64_t step) {
    TearDown();
    config.preempt_seed = step;  // with pre-emption, a requested suspend lands at the next point
    SetUp();
    auto done = std::make_shared<bool>(false);
    hh->kernel().sched.spawn("client", [code, done] {
      SPI_IOControl(kOpenContext, code, nullptr, 0, nullptr, 0, nullptr);
      *done = true;
    });
    hh->kernel().sched.at_point(step, [this, done] {
      if (!*done) hh->request_suspend();  // not into what the test does next
    });
    hh->run_until([&] { return *done || hh->suspended(); }, seconds(10));
    if (!hh->suspended()) return false;
    hh->run_for(seconds(30));
    hh->press_power_button();
    EXPECT_TRUE(hh->run_until([&] { return !hh->suspended(); }, seconds(10)));
    EXPECT_TRUE(hh->run_until([&] { return *done; }, seconds(10))) << "the code never returned";
    return true;
  }
};

// The steps around the port's set-up: the lock, the four stores and the
// first frames (the rest of the code is its frames' busy-waits).
constexpr uint64_t kStepsAroundTheSetUp = 40;

TEST_F(SetUpCutBySuspendTest, ATransferAfterTheResumeReportsOnlyWhatReachedThePack) {
  for (DWORD code : {13u, 12u}) {
    const uint64_t steps = std::min(CodeSteps(code), kStepsAroundTheSetUp);
    ASSERT_GT(steps, 10u);
    uint64_t refused = 0, written = 0;
    for (uint64_t step = 1; step <= steps; ++step) {
      SCOPED_TRACE("code " + std::to_string(code) + ", a suspend at step " + std::to_string(step) +
                   " of " + std::to_string(steps));
      if (!CodeWithSuspendAt(code, step)) continue;
      const bool enabled = ssp().enabled();
      const uint32_t cursor = g_Driver.PackCursor;
      const size_t frames = ssp().frames().size();
      uint8_t value = 0xE7;
      struct {
        DWORD result, error;
      } w = hh->call([&] {
        SetLastError(kUntouchedError);
        DWORD result = SPI_Write(kOpenContext, &value, 1);
        return decltype(w){result, GetLastError()};
      });
      if (w.result == 1) {
        ++written;
        EXPECT_TRUE(enabled) << "a write reported on a disabled port";
        EXPECT_EQ(frames + 6, ssp().frames().size()) << "the write's six frames";
        EXPECT_EQ(0xE7, pack().memory(static_cast<uint8_t>(cursor)));
      } else {
        ++refused;
        EXPECT_EQ(0xFFFFFFFFu, w.result);
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_READY), w.error);
        EXPECT_EQ(frames, ssp().frames().size()) << "nothing on the wire";
        EXPECT_EQ(cursor, g_Driver.PackCursor);
      }
      if (HasFailure()) return;
    }
    EXPECT_GT(refused, 0u) << "no suspend landed after the set-up";
    EXPECT_GT(written, 0u) << "no suspend landed before the set-up";
  }
}

}  // namespace
}  // namespace vh::test
