// A suspend that lands at every step of a status query (each kernel call and
// bus access on the way through control code 0; in the frames' timed pauses,
// which are thousands of timer reads alike, at every 50th). Across a suspend the port
// loses its pins and its set-up (the processor's sleep powers the port down,
// and the wake-up resets its registers); whatever the step, the client gets either
// the pack's four status bytes or a failure with ERROR_OPERATION_ABORTED that
// leaves its buffer alone, never what the wires carried, and the next query
// is answered right.
#include <array>

#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

constexpr std::array<uint8_t, 4> kStatus{0x11, 0x22, 0x33, 0x44};

// The set-up before the first frame and the hand-back after the last are a
// few hundred steps; between them, every 50th.
bool EveryStepAtTheEnds(uint64_t step, uint64_t steps) {
  return step <= 300 || step + 300 > steps || step % 50 == 0;
}

class StatusQuerySuspendAtEveryStepTest : public PackTest {
 protected:
  struct Outcome {
    BOOL result = TRUE;
    DWORD error = 0;
    std::array<uint8_t, 4> out{0xEE, 0xEE, 0xEE, 0xEE};
    DWORD returned = 7;
    bool done = false;
  };
  void StartQuery(Outcome* o) {
    pack().set_status(kStatus[0], kStatus[1], kStatus[2], kStatus[3]);
    hh->kernel().sched.spawn("client", [o] {
      SetLastError(kUntouchedError);
      o->result = SPI_IOControl(kOpenContext, 0, nullptr, 0, o->out.data(), 4, &o->returned);
      o->error = GetLastError();
      o->done = true;
    });
  }
  // Steps (kernel calls and bus accesses) of one query, alone.
  uint64_t QuerySteps() {
    Outcome o;
    uint64_t from = hh->kernel().sched.points();
    StartQuery(&o);
    EXPECT_TRUE(hh->run_until([&o] { return o.done; }, seconds(2)));
    EXPECT_TRUE(o.result);
    return hh->kernel().sched.points() - from;
  }
};

TEST_F(StatusQuerySuspendAtEveryStepTest, ClientGetsTheStatusOrAnAbort) {
  const uint64_t steps = QuerySteps();
  ASSERT_GT(steps, 20u);
  for (uint64_t step = 1; step <= steps; ++step) {
    if (!EveryStepAtTheEnds(step, steps)) continue;
    SCOPED_TRACE(testing::Message() << "suspend at step " << step << " of " << steps);
    TearDown();
    config.preempt_seed = step;  // with pre-emption, a requested suspend lands at the next point
    SetUp();
    Outcome o;
    hh->kernel().sched.at_point(step, [this] { hh->request_suspend(); });
    StartQuery(&o);
    ASSERT_TRUE(hh->run_until([this] { return hh->suspended(); }, seconds(2)));
    hh->run_for(seconds(30));
    hh->press_power_button();
    ASSERT_TRUE(hh->run_until([&o] { return o.done; }, seconds(10)));
    if (o.result) {
      EXPECT_EQ(kStatus, o.out);
      EXPECT_EQ(4u, o.returned);
    } else {
      EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED), o.error);
      EXPECT_EQ((std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}), o.out) << "nothing returned as data";
    }
    EXPECT_EQ(kStatus, QueryStatus());
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vh::test
