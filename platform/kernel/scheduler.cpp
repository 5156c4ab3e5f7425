#include "platform/kernel/scheduler.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define VH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VH_ASAN 1
#endif
#endif
#ifdef VH_FCONTEXT
#include <boost/context/detail/fcontext.hpp>
#endif
#ifdef VH_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace vh {

namespace {
// Room for the driver's deepest call chains and a test's assertions, with the
// sanitizer's larger frames.
#ifdef VH_ASAN
constexpr size_t kStackSize = 1024 * 1024;
#else
constexpr size_t kStackSize = 256 * 1024;
#endif
constexpr size_t kSpareStacks = 8;  // kept for the next threads: a client call per statement is common

// A thread's stack starts dirty, as on the handheld, where it holds what
// earlier frames left: the top, where a thread's first frames and their
// locals lie, is filled with one word (by default 1, a stale flag), so that
// a local the code forgets to set reads as that word.
constexpr size_t kDirtyStackTop = 64 * 1024;
void fill_stack_top(char* stack, size_t size, uint32_t value) {
  uint32_t* word = reinterpret_cast<uint32_t*>(stack + size - kDirtyStackTop);
  std::fill(word, word + kDirtyStackTop / sizeof(uint32_t), value);
}
}  // namespace

Scheduler::Scheduler() {
  controller_.id = 0;
  controller_.name = "controller";
  controller_.state = SimThread::State::Running;
  controller_.driver_thread = false;
  running_ = &controller_;
}

Scheduler::~Scheduler() { kill_all(); }

void Scheduler::shutdown() { kill_all(); }

SimThread* Scheduler::spawn(std::string name, std::function<void()> body, bool driver_thread) {
  auto owned = std::make_unique<SimThread>();
  SimThread* t = owned.get();
  t->id = next_thread_id_++;
  t->name = std::move(name);
  t->body = std::move(body);
  t->driver_thread = driver_thread;
  threads_.push_back(std::move(owned));
  t->stack_size = kStackSize;
  if (spare_stacks_.empty()) {
    t->stack.reset(new char[kStackSize]);  // left uninitialised: pages are touched only as the stack grows
  } else {
    t->stack = std::move(spare_stacks_.back());
    spare_stacks_.pop_back();
#ifdef VH_ASAN
    __asan_unpoison_memory_region(t->stack.get(), kStackSize);  // what the last owner's frames left
#endif
  }
  fill_stack_top(t->stack.get(), kStackSize, stack_word_);
  t->stack_bottom = t->stack.get();
  t->wake.thread = t;
#ifdef VH_FCONTEXT
  namespace bc = boost::context::detail;
  t->fiber = bc::make_fcontext(t->stack.get() + kStackSize, kStackSize, [](bc::transfer_t from) {
    fiber_entry(from.data, from.fctx);
  });
#else
  if (getcontext(&t->context) != 0) throw std::runtime_error("no context for a simulated thread");
  t->context.uc_stack.ss_sp = t->stack.get();
  t->context.uc_stack.ss_size = kStackSize;
  t->context.uc_link = nullptr;
  auto self = reinterpret_cast<uintptr_t>(this);
  makecontext(&t->context, reinterpret_cast<void (*)()>(&Scheduler::entry), 2,
              static_cast<unsigned>(static_cast<uint64_t>(self) >> 32), static_cast<unsigned>(self & 0xFFFFFFFFu));
#endif
  make_ready(t);
  return t;
}

// Where a new context starts: makecontext passes its arguments as ints, so the
// scheduler's address comes in two halves (the high one 0 on 32-bit hosts).
void Scheduler::entry(unsigned high, unsigned low) {
  auto* s = reinterpret_cast<Scheduler*>(static_cast<uintptr_t>((static_cast<uint64_t>(high) << 32) | low));
  s->thread_main(s->running_);
}

// Where a new context starts under Boost.Context: the thread that jumped here
// left its registers at `from`.
void Scheduler::fiber_entry(void* scheduler, void* from) {
  auto* s = static_cast<Scheduler*>(scheduler);
  s->switched_from_->fiber = from;
  s->thread_main(s->running_);
}

void Scheduler::thread_main(SimThread* t) {
  arrived(t);
  if (!t->kill) {
    try {
      t->body();
    } catch (const ThreadKilled&) {
    }
  }
  t->state = SimThread::State::Done;
  t->body = nullptr;
  ended_.push_back(t);
  wake_all(*t, 0);  // a thread is signalled when it ends
  if (!dying_) schedule_point();
  hand_over(t, dying_ ? &controller_ : choose_next());
}

void Scheduler::make_ready(SimThread* t) {
  t->state = SimThread::State::Ready;
  t->queued = true;
  t->ready_next = nullptr;
  t->ready_prev = ready_tail_;
  (ready_tail_ != nullptr ? ready_tail_->ready_next : ready_head_) = t;
  ready_tail_ = t;
  point_work_ |= kOthersReady;
}

void Scheduler::unqueue(SimThread* t) {
  (t->ready_prev != nullptr ? t->ready_prev->ready_next : ready_head_) = t->ready_next;
  (t->ready_next != nullptr ? t->ready_next->ready_prev : ready_tail_) = t->ready_prev;
  t->ready_prev = t->ready_next = nullptr;
  t->queued = false;
  if (ready_head_ == nullptr) point_work_ &= ~kOthersReady;
}

SimThread* Scheduler::pop_ready() {
  // The first of the highest level; while suspended, only threads that are
  // not the driver's may run.
  SimThread* best = nullptr;
  for (SimThread* t = ready_head_; t != nullptr; t = t->ready_next) {
    if (frozen_ && t->driver_thread) continue;
    if (best == nullptr || t->priority < best->priority) best = t;
  }
  if (best != nullptr) unqueue(best);
  return best;
}

bool Scheduler::ready_at_or_above(int priority) const {
  for (SimThread* t = ready_head_; t != nullptr; t = t->ready_next) {
    if (frozen_ && t->driver_thread) continue;
    if (t->priority <= priority) return true;
  }
  return false;
}

void Scheduler::push_deadline(Deadline d) {
  deadlines_.push_back(d);
  if (d.t < due_bound_) due_bound_ = d.t;
  std::push_heap(deadlines_.begin(), deadlines_.end(), std::greater<>());
}

namespace {
bool earlier(const Timer& a, const Timer& b) { return a.at != b.at ? a.at < b.at : a.seq < b.seq; }
}  // namespace

void Scheduler::arm(Timer& timer, Nanos at, uint64_t seq) {
  timer.armed = true;
  timer.at = at;
  timer.seq = seq;
  timer.index = armed_;
  timers_[armed_++] = &timer;
  if (at < due_bound_) due_bound_ = at;
  if (earliest_known_ && (earliest_ == nullptr || earlier(timer, *earliest_))) earliest_ = &timer;
  if (armed_ == timer_room_) [[unlikely]] grow_timers();  // room for the next, always
}

// The list only grows, and rarely (it holds a handful); out of line and last,
// so that arming (once a 1-Wire byte) saves no registers for it.
void Scheduler::grow_timers() {
  timers_.resize(2 * timers_.size());
  timer_room_ = timers_.size();
}

void Scheduler::disarm(Timer& timer) {
  if (!timer.armed) return;
  Timer* last = timers_[--armed_];
  timers_[timer.index] = last;
  last->index = timer.index;
  timer.armed = false;
  if (&timer == earliest_) {
    earliest_ = nullptr;
    earliest_known_ = armed_ == 0;
  }
}

// What disarm() does for the earliest timer, known to be armed. Most often
// it is the only one (a 1-Wire byte's end, its thread sleeping in place).
void Scheduler::disarm_earliest(Timer& timer) {
  timer.armed = false;
  earliest_ = nullptr;
  if (--armed_ == 0) [[likely]] return;  // earliest_known_ stays set: none is armed
  Timer* last = timers_[armed_];
  timers_[timer.index] = last;
  last->index = timer.index;
  earliest_known_ = false;
}

// Known but for a while after the earliest has gone with others still armed.
inline Timer* Scheduler::earliest_timer() {
  if (!earliest_known_) [[unlikely]] find_earliest();
  return earliest_;
}

void Scheduler::find_earliest() {
  Timer* best = nullptr;
  for (size_t i = 0; i < armed_; ++i) {
    Timer* t = timers_[i];
    if (best == nullptr || earlier(*t, *best)) best = t;
  }
  earliest_ = best;
  earliest_known_ = true;
}

Nanos Scheduler::next_due() {
  Nanos due = INT64_MAX;
  if (!deadlines_.empty()) due = deadlines_.front().t;
  if (Timer* t = earliest_timer(); t != nullptr && t->at < due) due = t->at;
  return due;
}

bool Scheduler::fire_next_deadline(Nanos limit, SimThread** woken) {
  Timer* timer = earliest_timer();
  if (callback_first(timer)) {
    if (deadlines_.front().t >= limit) return false;
    fire_first_callback();
    return true;
  }
  if (timer == nullptr || timer->at >= limit) return false;
  fire_timer(*timer, woken);
  return true;
}

bool Scheduler::callback_first(const Timer* timer) const {
  if (deadlines_.empty()) return false;
  const Deadline& d = deadlines_.front();
  return timer == nullptr || d.t < timer->at || (d.t == timer->at && d.seq < timer->seq);
}

void Scheduler::fire_first_callback() {
  const Deadline& d = deadlines_.front();
  if (d.t > now_) now_ = d.t;
  uint32_t slot = d.callback;
  std::pop_heap(deadlines_.begin(), deadlines_.end(), std::greater<>());
  deadlines_.pop_back();
  run_callback(slot);
}

// `timer` is the earliest, as earliest_timer() found it. Inlined into the
// sleep's own loop, where a 1-Wire byte's end fires.
[[gnu::always_inline]] inline void Scheduler::fire_timer(Timer& timer, SimThread** woken) {
  if (timer.at > now_) now_ = timer.at;
  disarm_earliest(timer);
  if (SimThread* t = timer.thread; t != nullptr) {
    wake_from_timer(t);
    // With nobody else ready it runs next: the queue is no detour.
    if (woken != nullptr && ready_head_ == nullptr && !(frozen_ && t->driver_thread)) {
      t->state = SimThread::State::Ready;
      *woken = t;
    } else {
      make_ready(t);
    }
  } else {
    fire_device(*timer.device);
  }
}

// A wait's time-out: the thread leaves what it waited on (and becomes ready).
void Scheduler::wake_from_timer(SimThread* t) {
  if (t->waiting_on != nullptr) {
    auto& w = t->waiting_on->waiters;
    w.erase(std::remove(w.begin(), w.end(), t), w.end());
    t->waiting_on = nullptr;
  }
  t->wait_result = t->wake_result;
  ++t->wait_generation;
}

void Scheduler::set_current(SimThread* t) {
  current_ = t;
  if (t == nullptr) {
    point_work_ |= kInKernel;
  } else {
    point_work_ &= ~kInKernel;
  }
}

// Kernel context: the callback runs on no simulated thread, whichever host
// thread happens to be dispatching. It runs in its slot, which stays taken
// until it returns.
void Scheduler::run_callback(uint32_t slot) {
  struct Release {
    Scheduler* s;
    uint32_t slot;
    ~Release() {
      s->callbacks_[slot].reset();
      s->free_callbacks_.push_back(slot);
    }
  };
  SimThread* host = current_;
  set_current(nullptr);
  {
    Release release{this, slot};
    callbacks_[slot]();
  }
  set_current(host);
  schedule_point();
}

// Inlined, with fire_timer(), into the sleep, where a 1-Wire byte's end fires.
// Kernel context while it runs; then whoever ran before, as it stood.
[[gnu::always_inline]] inline void Scheduler::fire_device(DeviceTimer& d) {
  SimThread* host = current_;
  const uint32_t host_in_kernel = point_work_ & kInKernel;
  set_current(nullptr);
  d.fire_(d.owner_, d.tag_);
  current_ = host;
  point_work_ = (point_work_ & ~kInKernel) | host_in_kernel;
  if (on_device_point.notify != nullptr) {
    on_device_point.notify(on_device_point.owner);
  } else {
    schedule_point();
  }
}

void DeviceTimer::start(Nanos t, uint64_t tag) {
  if (timer_.armed) [[unlikely]] return keep_earlier_firing(t, tag);
  tag_ = tag;
  sched_.arm(timer_, std::max(t, sched_.now()), sched_.seq_++);
}

// The earlier firing keeps its time and its place among ties, as a callback;
// out of line and last, so that the usual start stays short. Then it starts.
void DeviceTimer::keep_earlier_firing(Nanos t, uint64_t tag) {
  sched_.disarm(timer_);
  sched_.schedule(timer_.at, timer_.seq, [owner = owner_, fire = fire_, old = tag_] { fire(owner, old); });
  start(t, tag);
}

SimThread* Scheduler::choose_next() {
  for (;;) {
    if (stop_requested_ || dying_) return &controller_;
    if (ready_head_ != nullptr) {
      if (SimThread* t = pop_ready()) return t;
    }
    SimThread* woken = nullptr;
    if (fire_next_deadline(target_, &woken)) {
      if (woken != nullptr) return woken;
      continue;
    }
    if (now_ < target_) now_ = target_;
    return &controller_;
  }
}

void Scheduler::dispatch(SimThread* self) {
  SimThread* next = choose_next();
  if (next == self) {
    self->state = SimThread::State::Running;
  } else {
    switch_to(self, next);
  }
  if (self != &controller_ && self->kill) throw ThreadKilled{};
}

void Scheduler::switch_to(SimThread* self, SimThread* next) {
  next->state = SimThread::State::Running;
  next->slice_start = now_;
  ++switches_;
  running_ = next;
  swap_context(self, next, false);
  arrived(self);
}

void Scheduler::hand_over(SimThread* self, SimThread* next) {
  next->state = SimThread::State::Running;
  next->slice_start = now_;
  ++switches_;
  running_ = next;
  swap_context(self, next, true);
  std::abort();  // an ended thread is never switched back to
}

// The address sanitizer follows the switch of stacks; an ending thread's
// fake frames are dropped with it.
void Scheduler::swap_context(SimThread* self, SimThread* next, bool self_ends) {
  switched_from_ = self;
#ifdef VH_ASAN
  __sanitizer_start_switch_fiber(self_ends ? nullptr : &self->fake_stack, next->stack_bottom, next->stack_size);
#else
  (void)self_ends;
#endif
#ifdef VH_FCONTEXT
  // Back here, the thread that switched to this one leaves its place.
  auto back = boost::context::detail::jump_fcontext(next->fiber, this);
  switched_from_->fiber = back.fctx;
#else
  swapcontext(&self->context, &next->context);
#endif
}

// Back on `self`'s stack after a switch.
void Scheduler::arrived(SimThread* self) {
#ifdef VH_ASAN
  const void* from_bottom = nullptr;
  size_t from_size = 0;
  __sanitizer_finish_switch_fiber(self->fake_stack, &from_bottom, &from_size);
  if (switched_from_ == &controller_) {  // learns the controller's own stack
    controller_.stack_bottom = from_bottom;
    controller_.stack_size = from_size;
  }
#endif
  set_current(self == &controller_ ? nullptr : self);
}

// With no other thread ready, a sleep is the dispatcher's loop without the
// dispatcher: what falls due before the wake-up fires in its order (a 1-Wire
// byte's end, an interrupt, a world event), then the clock moves to the
// wake-up and the thread goes on, with no switch — what choose_next() would
// do, the thread's own wake-up kept aside instead of among the armed timers.
// As soon as the dispatcher would do something else (another thread ready, a
// stop asked for, a suspend, the end of the run), the wake-up is armed and the
// rest of the sleep takes the ordinary path from the same state.
inline bool Scheduler::sleep_in_place(SimThread* self, Nanos wake_at, uint64_t seq) {
  if (wake_at >= target_) return false;  // the controller's turn comes first
  const auto before_wake = [wake_at, seq](Nanos t, uint64_t s) { return t < wake_at || (t == wake_at && s < seq); };
  Nanos next = INT64_MAX;  // the first deadline after the wake-up
  for (;;) {
    if ((point_work_ & kDispatcherWork) != 0) return false;
    Timer* timer = earliest_timer();
    if (callback_first(timer)) {
      const Deadline& first = deadlines_.front();
      if (!before_wake(first.t, first.seq)) {
        next = first.t;
        break;
      }
      fire_first_callback();
    } else if (timer != nullptr) {
      if (!before_wake(timer->at, timer->seq)) {
        next = timer->at;
        break;
      }
      fire_timer(*timer);
    } else {
      break;
    }
  }
  if (wake_at > now_) now_ = wake_at;
  woke_in_place(self, next);
  return true;
}

// The end of a sleep that passed in place; `next` is the first deadline after
// the wake-up. What fired on the way no longer holds the pre-emption points,
// nor the next sleep, to the long way.
inline void Scheduler::woke_in_place(SimThread* self, Nanos next) {
  due_bound_ = next;
  self->wait_result = self->wake_result;
  ++self->wait_generation;
  self->state = SimThread::State::Running;
}

// The usual sleep that cannot pass in place at once: one device completion
// (a 1-Wire byte's end) falls due before the wake-up, ahead of every
// callback. It fires, as the first turn of sleep_in_place()'s loop would; if
// then nobody else may run and nothing is due up to the wake-up, the clock
// moves to the wake-up, as that loop's second turn would find. Anything else
// goes on in that loop, from the state the first turn leaves.
inline bool Scheduler::sleep_past_device(SimThread* self, Nanos wake_at) {
  Timer* timer = earliest_timer();
  // Armed before this sleep, it ranks before the wake-up at the same time.
  if (timer == nullptr || timer->device == nullptr || timer->at > wake_at) return false;
  if (!deadlines_.empty() && deadlines_.front().t <= timer->at) return false;  // a callback may rank first
  if (timer->at > now_) now_ = timer->at;
  disarm_earliest(*timer);
  fire_device(*timer->device);
  if ((point_work_ & kDispatcherWork) != 0) return false;
  const Nanos next = next_due();
  if (next <= wake_at) return false;
  now_ = wake_at;
  woke_in_place(self, next);
  return true;
}

// The ordinary sleep, of which the short ways in sleep() are the cases where
// nothing, or a device's completion alone, is due before the wake-up.
void Scheduler::sleep_long_way(Nanos d) {
  SimThread* self = current();
  if (self == nullptr) throw std::logic_error("Sleep called outside a simulated thread");
  if (d <= 0) {
    yield();
    return;
  }
  begin_sleep(self);
  const Nanos wake_at = now_ + d;
  sleep_until(self, wake_at, seq_++);
}

// A sleep that nothing sends to the dispatcher at once, and ends before the
// run's target, with something due before its wake-up (sleep() has seen that).
void Scheduler::sleep_past_deadline(Nanos wake_at) {
  SimThread* self = current_;
  begin_sleep(self);
  const uint64_t seq = seq_++;
  if (sleep_past_device(self, wake_at)) return;
  sleep_until(self, wake_at, seq);
}

inline void Scheduler::begin_sleep(SimThread* self) {
  self->state = SimThread::State::Blocked;
  self->waiting_on = nullptr;
  ++self->wait_generation;
  self->wake_result = 0;
}

void Scheduler::sleep_until(SimThread* self, Nanos wake_at, uint64_t seq) {
  if (sleep_in_place(self, wake_at, seq)) return;
  arm(self->wake, wake_at, seq);
  dispatch(self);
}

void Scheduler::yield() {
  SimThread* self = current();
  if (self == nullptr) throw std::logic_error("yield called outside a simulated thread");
  make_ready(self);
  dispatch(self);
}

uint32_t Scheduler::block_on(Waitable& w, Nanos timeout, uint32_t timeout_result) {
  SimThread* self = current();
  if (self == nullptr) throw std::logic_error("a wait was called outside a simulated thread");
  self->state = SimThread::State::Blocked;
  self->waiting_on = &w;
  w.waiters.push_back(self);
  ++self->wait_generation;
  if (timeout >= 0) {
    self->wake_result = timeout_result;
    arm(self->wake, now_ + timeout, seq_++);
  }
  schedule_point();
  dispatch(self);
  return self->wait_result;
}

bool Scheduler::wake_one(Waitable& w, uint32_t result) {
  if (w.waiters.empty()) return false;
  SimThread* t = w.waiters.front();
  w.waiters.pop_front();
  t->waiting_on = nullptr;
  t->wait_result = result;
  ++t->wait_generation;
  disarm(t->wake);
  t->wake_held = false;
  make_ready(t);
  if (SimThread* self = current(); self != nullptr && t->priority < self->priority) outranked_ = true;
  return true;
}

void Scheduler::wake_all(Waitable& w, uint32_t result) {
  while (wake_one(w, result)) {
  }
}

std::vector<SimThread*> Scheduler::live_threads() const {
  std::vector<SimThread*> out;
  for (const auto& t : threads_) {
    if (t->state != SimThread::State::Done) out.push_back(t.get());
  }
  return out;
}

void Scheduler::set_priority(SimThread* t, int level) {
  t->priority = level;
  SimThread* self = current();
  if (self != nullptr && ready_at_or_above(self->priority - 1)) give_way(self);
}

void Scheduler::enable_preemption(uint64_t seed, uint32_t one_in) {
  preempt_ = true;
  point_work_ |= kPreempting;
  preempt_one_in_ = one_in == 0 ? 1 : one_in;
  rng_ = seed;
}

// splitmix64: small, fast and the same on every host.
bool Scheduler::draw() {
  uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z % preempt_one_in_ == 0;
}

void Scheduler::give_way(SimThread* self) {
  outranked_ = false;
  make_ready(self);
  dispatch(self);
}

// Interrupts and world events fire at their time, in kernel context, while
// the thread stands at this point.
void Scheduler::fire_due_deadlines(const SimThread* self) {
  // Once a suspend is asked for, the running driver thread stops first.
  while (next_due() <= now_ && !stop_requested_ &&
         !(frozen_ && self->driver_thread)) {
    if (!fire_next_deadline(std::min(target_, now_ + 1))) return;
  }
}

void Scheduler::contended_point() {
  SimThread* self = current();
  if (self == nullptr || dying_) return;
  if (self->kill) throw ThreadKilled{};
  ++points_;
  if (point_hook_at_ != 0 && points_ >= point_hook_at_) fire_point_hook();
  if (preempt_) {
    fire_due_deadlines(self);
    due_bound_ = next_due();
    if (stop_requested_) return give_way(self);  // an observer wants the CPU back
    // A suspend is pending: the platform's power thread, above every driver
    // thread, takes the CPU here.
    if (frozen_ && self->driver_thread) return give_way(self);
  }
  if (ready_head_ == nullptr) return;  // nobody else could run
  if (ready_at_or_above(self->priority - 1)) return give_way(self);
  bool peer_ready = ready_at_or_above(self->priority);
  if (peer_ready && now_ - self->slice_start >= kQuantum) return give_way(self);
  if (preempt_ && draw() && peer_ready) give_way(self);
}

void Scheduler::at_point(uint64_t n, std::function<void()> fn) {
  point_hook_ = std::move(fn);
  point_hook_at_ = points_ + std::max<uint64_t>(n, 1);
  point_work_ |= kHookPending;
}

void Scheduler::fire_point_hook() {
  point_hook_at_ = 0;
  point_work_ &= ~kHookPending;
  std::function<void()> fn = std::move(point_hook_);
  point_hook_ = nullptr;
  SimThread* host = current_;
  set_current(nullptr);  // kernel context
  fn();
  set_current(host);
  schedule_point();
}

void Scheduler::yield_if_outranked() {
  SimThread* self = current();
  if (!outranked_ || self == nullptr) return;
  outranked_ = false;
  if (ready_at_or_above(self->priority - 1)) give_way(self);
}

void Scheduler::pause_timeouts() {
  paused_at_ = now_;
  for (size_t i = 0; i < armed_;) {
    SimThread* t = timers_[i]->thread;
    if (t != nullptr && t->driver_thread) {
      disarm(t->wake);  // the one moved into its place is looked at next
      t->wake_held = true;
      held_.push_back(t);
    } else {
      ++i;
    }
  }
}

void Scheduler::resume_timeouts() {
  // Each time-out keeps what was left of it and its place among ties.
  for (SimThread* t : held_) {
    if (!t->wake_held) continue;  // woken while suspended
    t->wake_held = false;
    arm(t->wake, now_ + std::max<Nanos>(0, t->wake.at - paused_at_), t->wake.seq);
  }
  held_.clear();
}

void Scheduler::at(Nanos t, Callback fn) { schedule(std::max(t, now_), seq_++, std::move(fn)); }

void Scheduler::schedule(Nanos t, uint64_t seq, Callback fn) {
  uint32_t slot;
  if (free_callbacks_.empty()) {
    slot = static_cast<uint32_t>(callbacks_.size());
    callbacks_.push_back(std::move(fn));
  } else {
    slot = free_callbacks_.back();
    free_callbacks_.pop_back();
    callbacks_[slot] = std::move(fn);
  }
  push_deadline({t, seq, slot});
}

void Scheduler::run_until(Nanos t) {
  if (on_sim_thread()) throw std::logic_error("run_until called from a simulated thread");
  target_ = t;
  stop_requested_ = false;
  point_work_ &= ~kStopRequested;
  dispatch(&controller_);
  stop_requested_ = false;
  point_work_ &= ~kStopRequested;
  reap_done();
}

void Scheduler::set_frozen(bool frozen) {
  frozen_ = frozen;
  if (frozen) {
    point_work_ |= kFrozen;
  } else {
    point_work_ &= ~kFrozen;
  }
}

void Scheduler::schedule_point() {
  if (on_schedule_point) on_schedule_point();
}

// Stacks of ended threads go once no code runs on them any more.
void Scheduler::reap_done() {
  for (SimThread* t : ended_) {
    if (spare_stacks_.size() < kSpareStacks) spare_stacks_.push_back(std::move(t->stack));
    t->stack.reset();
  }
  ended_.clear();
}

void Scheduler::kill_all() {
  dying_ = true;
  point_work_ |= kDying;
  for (auto& t : threads_) {
    if (t->state == SimThread::State::Done) continue;
    t->kill = true;
    if (t->waiting_on != nullptr) {
      auto& w = t->waiting_on->waiters;
      w.erase(std::remove(w.begin(), w.end(), t.get()), w.end());
      t->waiting_on = nullptr;
    }
    switch_to(&controller_, t.get());
  }
  while (ready_head_ != nullptr) unqueue(ready_head_);
  for (size_t i = 0; i < armed_; ++i) timers_[i]->armed = false;
  armed_ = 0;
  held_.clear();
  earliest_ = nullptr;
  earliest_known_ = true;
  reap_done();
}

}  // namespace vh
