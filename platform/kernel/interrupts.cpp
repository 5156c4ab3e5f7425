/*
 * Keeps one record per interrupt id and turns raises into set events. A raise on an enabled line
 * sets its event and disables the line; done enables it again and delivers a raise that came in
 * between. Records are made on first use and never erased, so the counts outlast a disable, while
 * the const queries answer for an unknown id without making one.
 */
#include "platform/kernel/interrupts.h"

namespace vh {

Interrupts::Line* Interrupts::line(uint32_t id) {
  auto it = lines_.find(id);
  return it == lines_.end() ? nullptr : &it->second;
}

const Interrupts::Line* Interrupts::line(uint32_t id) const {
  auto it = lines_.find(id);
  return it == lines_.end() ? nullptr : &it->second;
}

bool Interrupts::initialize(uint32_t id, Handle event, const void* data, uint32_t size) {
  if (size != 0 && data == nullptr) return false;
  Line& l = lines_[id];
  // A bound line must be disabled before it can be initialised again, and a refusal leaves its
  // event and data as they were.
  if (l.bound || objects_.event_of(event) == nullptr) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  l.enable_data.assign(bytes, bytes + size);
  l.event = event;
  l.bound = true;
  l.enabled = true;
  l.pending = false;
  return true;
}

void Interrupts::bind_platform_event(uint32_t id, Handle event) {
  Line& l = lines_[id];
  l.event = event;
  l.bound = true;
  l.enabled = true;
}

void Interrupts::done(uint32_t id) {
  Line& l = lines_[id];
  ++l.dones;
  if (on_done) on_done(id);  // a source still asserted raises the interrupt again: pending
  // Checked after on_done, which is told even of an unbound interrupt and may itself have changed
  // the binding.
  if (!l.bound) return;
  l.enabled = true;
  if (l.pending) {
    // Cleared first, then raise() sets the event and disables the line again. It also counts
    // again, so one remembered raise adds two to raises.
    l.pending = false;
    raise(id);
  }
}

void Interrupts::disable(uint32_t id) {
  // Any remembered raise is dropped with the binding; the counts and the enable data stay.
  Line& l = lines_[id];
  l.bound = false;
  l.enabled = false;
  l.pending = false;
  l.event = 0;
}

bool Interrupts::set_event(uint32_t id) {
  Line& l = lines_[id];
  ++l.software_sets;
  if (!l.bound) return false;
  // Goes straight to the event: the line's enabled and pending states do not change.
  return objects_.set_event(l.event);
}

void Interrupts::raise(uint32_t id) {
  Line& l = lines_[id];
  ++l.raises;
  if (!l.bound) return;
  // Pending is a flag, not a count: of three raises before a done, the first sets the event and
  // the other two become one delivery.
  if (!l.enabled) {
    l.pending = true;
    return;
  }
  l.enabled = false;
  objects_.set_event(l.event);
}

bool Interrupts::bound(uint32_t id) const {
  const Line* l = line(id);
  return l && l->bound;
}
bool Interrupts::enabled(uint32_t id) const {
  const Line* l = line(id);
  return l && l->enabled;
}
uint64_t Interrupts::done_count(uint32_t id) const {
  const Line* l = line(id);
  return l ? l->dones : 0;
}
uint64_t Interrupts::raise_count(uint32_t id) const {
  const Line* l = line(id);
  return l ? l->raises : 0;
}
std::vector<uint8_t> Interrupts::enable_data(uint32_t id) const {
  const Line* l = line(id);
  return l ? l->enable_data : std::vector<uint8_t>{};
}
uint64_t Interrupts::software_sets(uint32_t id) const {
  const Line* l = line(id);
  return l ? l->software_sets : 0;
}

}  // namespace vh
