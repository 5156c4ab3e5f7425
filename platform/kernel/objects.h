// Kernel objects behind handles: named and unnamed events, and threads.
//
// Not modelled: WaitForMultipleObjects (nothing on the platform here waits on
// several objects); the order in which an auto-reset event picks one of its
// waiters (here the longest waiting; the system promises only one of them).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/scheduler.h"

namespace vh {

struct Event : Waitable {
  std::u16string name;  // empty for an unnamed event
  bool manual_reset = false;
  bool signalled = false;
  int open_handles = 0;
  uint64_t sets = 0;    // SetEvent calls, by anyone
  uint64_t pulses = 0;  // PulseEvent calls, by anyone
};

using Handle = uint32_t;  // what the driver sees as a HANDLE

class Objects {
 public:
  explicit Objects(Scheduler& sched) : sched_(sched) {}

  // CreateEventW: one name is one event system-wide; a second create of a name
  // opens the same event (and leaves its state alone). The last CloseHandle
  // of a named event destroys it.
  // `existed` (when given) says whether the name was open already: the
  // system's ERROR_ALREADY_EXISTS.
  Handle create_event(const std::u16string& name, bool manual_reset, bool initial,
                      bool* existed = nullptr);
  bool set_event(Handle h);
  bool pulse_event(Handle h);
  bool reset_event(Handle h);
  bool close(Handle h);
  // WaitForSingleObject on an event or a thread.
  uint32_t wait(Handle h, uint32_t milliseconds);

  Handle thread_handle(SimThread* t);
  SimThread* thread_of(Handle h) const;
  // A thread created suspended: hold_at_start() when it is created; it calls
  // wait_until_resumed() before its start routine and stays there until
  // resume() (ResumeThread), which returns the suspend count before the call:
  // 1 for a thread held, 0 for any other.
  void hold_at_start(SimThread* t);
  void wait_until_resumed(SimThread* t);
  uint32_t resume(SimThread* t);
  Event* event_of(Handle h) const;

  // For tests and the simulator. find_event sees only events that are open.
  Event* find_event(const std::u16string& name) const;
  // SetEvent and PulseEvent calls on the events of one name over all their
  // lifetimes, for a peer that counts an event the driver opens, signals and
  // closes again.
  struct NameHistory {
    uint64_t sets = 0;
    uint64_t pulses = 0;
  };
  NameHistory history(const std::u16string& name) const;
  std::vector<const Event*> named_events() const;
  size_t open_handle_count() const { return handles_.size(); }
  // The next wait on `h`-less events returns this result once (an injected
  // abandoned wait, for example).
  void inject_wait_result(uint32_t result) { injected_wait_results_.push_back(result); }

 private:
  struct Entry {
    Event* event = nullptr;
    SimThread* thread = nullptr;
  };
  const Entry* entry(Handle h) const;
  Handle add(Entry e);
  void retire(Event* e);

  Scheduler& sched_;
  std::map<std::u16string, std::unique_ptr<Event>> named_;
  std::vector<std::unique_ptr<Event>> unnamed_;
  std::vector<std::unique_ptr<Event>> retired_;
  std::map<std::u16string, NameHistory> history_;  // named events whose last handle closed
  std::map<Handle, Entry> handles_;
  Handle next_handle_ = 0x1000;
  std::vector<uint32_t> injected_wait_results_;
  struct StartGate : Waitable {
    bool open = false;
  };
  std::map<SimThread*, std::unique_ptr<StartGate>> start_gates_;
};

}  // namespace vh
