#include "platform/peers/interrupt_owner.h"

#include "driver/os_services.h"

namespace vh::peers {

namespace {
constexpr DWORD kRoundMs = 1000, kHandlingMs = 1;
}  // namespace

InterruptOwner::InterruptOwner(Handheld& hh, uint32_t sys_intr) : state_(std::make_shared<State>()) {
  state_->sys_intr = sys_intr;
  Scheduler* sched = &hh.kernel().sched;
  sched->spawn("interrupt owner", [state = state_, sched] {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    state->bound = InterruptInitialize(state->sys_intr, event, nullptr, 0) != 0;
    while (state->bound && !state->stop) {
      DWORD r = WaitForSingleObject(event, kRoundMs);
      if (r == WAIT_TIMEOUT) continue;
      if (r != WAIT_OBJECT_0) break;
      state->releases.push_back(sched->now());
      Sleep(kHandlingMs);
      InterruptDone(state->sys_intr);
    }
    CloseHandle(event);
    state->ended = true;
  });
}

}  // namespace vh::peers
