// A component of the platform that waits on one of the driver's named events,
// as the platform's own components do: it opens the event by name (auto-reset,
// non-signalled, as every CreateEventW on the platform asks; an event that is
// open already keeps the attributes its creator gave it), possibly long after
// the driver has, and then waits on it in a loop with no time-out, handling
// each release for a moment before it waits again. A waiter that is busy
// while the event is signalled is late: it sees a SetEvent that nobody took,
// but nothing of a PulseEvent.
//
// The waiter is a thread of the system: it stands still while the system is
// suspended, as every thread does. It waits in rounds of a second, which a
// component cannot tell from one wait with no time-out, so that it can be
// asked to stop and ends at the end of its round.
//
// Not modelled: waits on several objects at once (no component here needs
// WaitForMultipleObjects), and a component that closes its handle and opens
// the name again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/handheld.h"

namespace vh::peers {

class EventWaiter {
 public:
  struct Timing {
    uint32_t open_after_ms = 0;   // from the waiter's start until it opens the event
    uint32_t first_wait_ms = 0;   // from the open until its first wait (busy before)
    uint32_t handling_ms = 1;     // what it does with each release before waiting again
    int priority = Scheduler::kNormalPriority;  // its thread's level, 0-255
    // What the component looks at as soon as it is released (a page field,
    // a line), noted beside each release.
    std::function<uint32_t()> look = {};
  };
  EventWaiter(Handheld& hh, std::u16string name, Timing timing);
  EventWaiter(Handheld& hh, std::u16string name) : EventWaiter(hh, std::move(name), Timing{}) {}

  const std::u16string& name() const { return state_->name; }
  // When each wait returned signalled, in device time.
  const std::vector<Nanos>& releases() const { return state_->releases; }
  size_t count() const { return state_->releases.size(); }
  // What `look` returned at each release.
  const std::vector<uint32_t>& looks() const { return state_->looks; }
  // Releases at or after `t`.
  size_t count_since(Nanos t) const;
  bool opened() const { return state_->opened; }
  bool waiting() const { return state_->waiting; }
  // A wait that returned anything but signalled or its time-out ends the
  // waiter; its result.
  uint32_t failed_wait() const { return state_->failed_wait; }
  // Ends the waiter at the end of its present round.
  void stop() { state_->stop = true; }
  bool ended() const { return state_->ended; }

 private:
  struct State {
    std::u16string name;
    std::vector<Nanos> releases;
    std::vector<uint32_t> looks;
    bool opened = false;
    bool waiting = false;
    uint32_t failed_wait = 0;
    bool stop = false;
    bool ended = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vh::peers
