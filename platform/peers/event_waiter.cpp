#include "platform/peers/event_waiter.h"

#include "driver/os_services.h"

namespace vh::peers {

namespace {
constexpr DWORD kRoundMs = 1000;
}  // namespace

EventWaiter::EventWaiter(Handheld& hh, std::u16string name, Timing timing)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  Scheduler* sched = &hh.kernel().sched;
  SimThread* t = sched->spawn("peer waiter", [state = state_, timing, sched] {
    if (timing.open_after_ms > 0) Sleep(timing.open_after_ms);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, reinterpret_cast<LPCWSTR>(state->name.c_str()));
    state->opened = true;
    if (timing.first_wait_ms > 0) Sleep(timing.first_wait_ms);
    while (!state->stop) {
      state->waiting = true;
      DWORD r = WaitForSingleObject(event, kRoundMs);
      state->waiting = false;
      if (r == WAIT_TIMEOUT) continue;
      if (r != WAIT_OBJECT_0) {
        state->failed_wait = r;
        break;
      }
      state->releases.push_back(sched->now());
      if (timing.look) state->looks.push_back(timing.look());
      if (timing.handling_ms > 0) Sleep(timing.handling_ms);
    }
    CloseHandle(event);
    state->ended = true;
  });
  t->priority = timing.priority;
}

size_t EventWaiter::count_since(Nanos t) const {
  size_t n = 0;
  for (Nanos r : state_->releases) n += r >= t ? 1 : 0;
  return n;
}

}  // namespace vh::peers
