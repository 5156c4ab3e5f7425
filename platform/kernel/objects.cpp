#include "platform/kernel/objects.h"

namespace vh {

namespace {
constexpr uint32_t kWaitObject0 = 0x0;
constexpr uint32_t kWaitTimeout = 0x102;
constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
constexpr uint32_t kInfinite = 0xFFFFFFFF;
}  // namespace

Handle Objects::add(Entry e) {
  Handle h = next_handle_;
  next_handle_ += 4;  // handles are never reused, so a stale one is always invalid
  handles_[h] = e;
  return h;
}

const Objects::Entry* Objects::entry(Handle h) const {
  auto it = handles_.find(h);
  return it == handles_.end() ? nullptr : &it->second;
}

Handle Objects::create_event(const std::u16string& name, bool manual_reset, bool initial,
                             bool* existed) {
  Event* e = nullptr;
  if (existed != nullptr) *existed = false;
  if (name.empty()) {
    unnamed_.push_back(std::make_unique<Event>());
    e = unnamed_.back().get();
    e->manual_reset = manual_reset;
    e->signalled = initial;
  } else {
    auto& slot = named_[name];
    if (!slot) {
      slot = std::make_unique<Event>();
      slot->name = name;
      slot->manual_reset = manual_reset;
      slot->signalled = initial;
    } else if (existed != nullptr) {
      *existed = true;
    }
    e = slot.get();
  }
  ++e->open_handles;
  return add({e, nullptr});
}

Event* Objects::event_of(Handle h) const {
  const Entry* en = entry(h);
  return en ? en->event : nullptr;
}

SimThread* Objects::thread_of(Handle h) const {
  const Entry* en = entry(h);
  return en ? en->thread : nullptr;
}

bool Objects::set_event(Handle h) {
  Event* e = event_of(h);
  if (e == nullptr) return false;
  ++e->sets;
  if (!e->name.empty()) ++history_[e->name].sets;
  if (e->manual_reset) {
    e->signalled = true;
    sched_.wake_all(*e, kWaitObject0);
  } else if (!sched_.wake_one(*e, kWaitObject0)) {
    e->signalled = true;  // an auto-reset event stays set until one wait takes it
  }
  sched_.yield_if_outranked();
  return true;
}

bool Objects::pulse_event(Handle h) {
  Event* e = event_of(h);
  if (e == nullptr) return false;
  ++e->pulses;
  if (!e->name.empty()) ++history_[e->name].pulses;
  // A pulse releases whoever waits at this moment and leaves the event reset.
  if (e->manual_reset) {
    sched_.wake_all(*e, kWaitObject0);
  } else {
    sched_.wake_one(*e, kWaitObject0);
  }
  e->signalled = false;
  sched_.yield_if_outranked();
  return true;
}

bool Objects::reset_event(Handle h) {
  Event* e = event_of(h);
  if (e == nullptr) return false;
  e->signalled = false;
  return true;
}

bool Objects::close(Handle h) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return false;
  Event* e = it->second.event;
  handles_.erase(it);
  if (e != nullptr && --e->open_handles == 0 && !e->name.empty()) retire(e);
  return true;
}

// The last handle to a named event is gone: the name is free again, and a
// later create makes a new event. The object itself is kept (unreachable by
// name) for whoever still stands in a wait on it.
void Objects::retire(Event* e) {
  auto it = named_.find(e->name);
  if (it == named_.end() || it->second.get() != e) return;
  retired_.push_back(std::move(it->second));
  named_.erase(it);
}

Handle Objects::thread_handle(SimThread* t) { return add({nullptr, t}); }

void Objects::hold_at_start(SimThread* t) { start_gates_[t] = std::make_unique<StartGate>(); }

void Objects::wait_until_resumed(SimThread* t) {
  auto it = start_gates_.find(t);
  if (it == start_gates_.end()) return;
  if (!it->second->open) sched_.block_on(*it->second, -1, 0);
  start_gates_.erase(t);
}

uint32_t Objects::resume(SimThread* t) {
  auto it = start_gates_.find(t);
  if (it == start_gates_.end() || it->second->open) return 0;
  it->second->open = true;
  sched_.wake_all(*it->second, 0);
  sched_.yield_if_outranked();
  return 1;
}

uint32_t Objects::wait(Handle h, uint32_t milliseconds) {
  const Entry* en = entry(h);
  if (en == nullptr) return kWaitFailed;
  if (!injected_wait_results_.empty()) {
    uint32_t r = injected_wait_results_.front();
    injected_wait_results_.erase(injected_wait_results_.begin());
    return r;
  }
  Nanos timeout = milliseconds == kInfinite ? -1 : millis(milliseconds);
  if (en->thread != nullptr) {
    SimThread* t = en->thread;
    if (t->state == SimThread::State::Done) return kWaitObject0;
    if (timeout == 0) return kWaitTimeout;
    return sched_.block_on(*t, timeout, kWaitTimeout);
  }
  Event* e = en->event;
  if (e->signalled) {
    if (!e->manual_reset) e->signalled = false;
    return kWaitObject0;
  }
  if (timeout == 0) return kWaitTimeout;
  return sched_.block_on(*e, timeout, kWaitTimeout);
}

Event* Objects::find_event(const std::u16string& name) const {
  auto it = named_.find(name);
  return it == named_.end() ? nullptr : it->second.get();
}

Objects::NameHistory Objects::history(const std::u16string& name) const {
  auto it = history_.find(name);
  return it == history_.end() ? NameHistory{} : it->second;
}

std::vector<const Event*> Objects::named_events() const {
  std::vector<const Event*> out;
  for (const auto& [name, e] : named_) out.push_back(e.get());
  return out;
}

}  // namespace vh
