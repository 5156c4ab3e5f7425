// The virtual handheld's scheduler: one simulated CPU on one virtual clock.
//
// Every simulated thread is a user-space context (its own stack) on the
// controller's host thread: a switch is a swap of registers (through
// Boost.Context where the host build has it, else swapcontext), and only the
// thread that holds the CPU runs. The highest-priority ready thread runs.
// Priorities are the system's 256 levels, 0 the highest and 255 the lowest;
// the eight of SetThreadPriority (THREAD_PRIORITY_TIME_CRITICAL 0 ...
// THREAD_PRIORITY_NORMAL 3 ... THREAD_PRIORITY_IDLE 7) are levels 248-255, and
// the levels below 248 are the real-time ones that CeSetThreadPriority
// reaches. Every thread starts at level 251 (THREAD_PRIORITY_NORMAL), whatever
// its creator's level. A thread gives up the CPU when it blocks (Sleep, a
// wait, a suspend of the system) or ends, and at a pre-emption point (every
// kernel call and every bus access) when a thread of higher priority is ready,
// or when it has spent its quantum (100 ms of device time) and another of its
// level is ready. When no thread can run, the clock jumps to the next
// deadline. Nothing here ever sleeps in real time.
//
// Seeded pre-emption (off unless enable_preemption() is called): at every
// pre-emption point, interrupts and world events that have fallen due fire at
// once, a requested suspend lands at once (the platform's power thread ranks
// above every driver and client thread, real-time ones too), and a draw from
// a generator seeded by the run's seed
// may switch the CPU to another ready thread of the same level. The same seed
// gives the same run.
//
// Scheduling order, fixed so that the same inputs give the same run:
//   * ready threads of one level run first-in first-out, in the order they
//     became ready;
//   * a thread woken by a signal goes to the back of the ready queue, and the
//     signalling thread keeps the CPU unless the woken thread ranks above it;
//   * a thread that gives way at a pre-emption point goes to the back of the
//     ready queue;
//   * deadlines (a sleep's end, a wait's time-out, a scheduled callback) fire
//     in time order, ties in the order they were set;
//   * Sleep(0) puts the caller at the back of the ready queue.
//
// The controller — the host code that owns the Handheld (a test, battsim) —
// holds the CPU between runs: run_until() hands it to the simulation and gets
// it back when the simulation has reached the target time (before anything due
// at exactly that time), or when an observer asks to stop.
//
// Not modelled:
//   * priority inheritance: the platform's kernel lends a waiter's level to
//     the owner of a critical section or mutex it waits for; no thread here
//     takes either (the driver's locks are words it sleeps on);
//   * per-thread quanta (CeSetThreadQuantum) and run-to-completion threads:
//     every level shares its CPU by the same 100 ms;
//   * trust: every caller may set any level, as a trusted module may;
//   * the power thread's own level: a requested suspend lands at the next
//     pre-emption point of whichever thread runs, as if that thread ranked
//     above every other.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <ucontext.h>

#include "platform/kernel/callback.h"
#include "platform/kernel/clock.h"

namespace vh {

struct SimThread;
class DeviceTimer;

// The system's thread priority levels: 0 the highest, 255 the lowest. The
// eight of SetThreadPriority's scale are the lowest eight.
constexpr int kHighestLevel = 0, kLowestLevel = 255;
constexpr int kFirstLegacyLevel = 248;  // THREAD_PRIORITY_TIME_CRITICAL
constexpr int kNormalLevel = kFirstLegacyLevel + 3;  // THREAD_PRIORITY_NORMAL
constexpr int kLegacyLevels = 8;
// A priority of SetThreadPriority's scale (0-7) as a level.
constexpr int level_of_legacy(int priority) { return kFirstLegacyLevel + priority; }

// A deadline kept by whoever waits for it rather than among the kernel's
// callbacks: a thread's wake-up, a device's completion. Armed at most once at
// a time; the scheduler links the armed ones.
struct Timer {
  Nanos at = 0;
  uint64_t seq = 0;  // orders ties with every other deadline
  bool armed = false;
  size_t index = 0;  // its place among the armed timers
  SimThread* thread = nullptr;    // whose wake-up it is, or
  DeviceTimer* device = nullptr;  // whose completion
};

// Thrown inside a simulated thread that is being torn down, from the blocking
// call where it stands; caught at the thread's entry.
struct ThreadKilled {};

// Something a thread can wait on: events and threads.
struct Waitable {
  virtual ~Waitable() = default;
  std::deque<SimThread*> waiters;
};

struct SimThread : Waitable {
  enum class State { New, Ready, Running, Blocked, Done };
  int id = 0;
  std::string name;
  int priority = kNormalLevel;  // its level, 0-255
  State state = State::New;
  Nanos slice_start = 0;  // when it last got the CPU
  std::function<void()> body;
  ucontext_t context;                 // registers while it does not run (swapcontext)
  void* fiber = nullptr;              // or where they were saved (Boost.Context)
  std::unique_ptr<char[]> stack;      // released once it has ended
  size_t stack_size = 0;
  const void* stack_bottom = nullptr;  // for the address sanitizer's view of switches
  void* fake_stack = nullptr;
  bool kill = false;
  uint64_t wait_generation = 0;  // bumped at every block; stale time-outs are ignored
  uint32_t wait_result = 0;
  Waitable* waiting_on = nullptr;
  uint32_t last_error = 0;
  bool driver_thread = true;  // frozen while the system is suspended

  // Its own wake-up: a sleep's end or a wait's time-out, and what the wait
  // returns then. Held (not armed) while the system is suspended.
  Timer wake;
  uint32_t wake_result = 0;
  bool wake_held = false;

  // Its place in the ready queue.
  bool queued = false;
  SimThread* ready_prev = nullptr;
  SimThread* ready_next = nullptr;
};

class Scheduler {
 public:
  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // --- The clock ---
  Nanos now() const { return now_; }
  // Time consumed by the running thread itself (a bus access, a busy loop).
  void consume(Nanos d) { now_ += d; }

  // --- Threads ---
  SimThread* spawn(std::string name, std::function<void()> body, bool driver_thread = true);
  SimThread* current() const { return current_; }  // the running simulated thread; null in the controller or kernel context
  bool on_sim_thread() const { return current() != nullptr; }
  // A driver's monitor loop sleeps 80 times a pass, most often alone with
  // nothing due before it wakes: then the clock moves to the wake-up and the
  // thread goes on, in a few instructions. Else, alone, it most often waits
  // out a 1-Wire byte, whose end falls due first. Anything else takes the
  // long way.
  void sleep(Nanos d) {
    const Nanos wake_at = now_ + d;
    // Out of the kernel, a simulated thread runs: current_ is set.
    if ((point_work_ & (kInKernel | kDispatcherWork)) == 0 && d > 0 && wake_at < target_) [[likely]] {
      if (wake_at < due_bound_) [[likely]] {
        slept_in_place(current_, wake_at);
        return;
      }
      return sleep_past_deadline(wake_at);
    }
    sleep_long_way(d);
  }
  void yield();
  // Blocks the current thread on `w` until woken (returns the result given to
  // wake()) or until the time-out (returns `timeout_result`). A negative
  // timeout waits forever.
  uint32_t block_on(Waitable& w, Nanos timeout, uint32_t timeout_result);
  // Wakes the first waiter of `w` with `result`; false when nobody waits.
  bool wake_one(Waitable& w, uint32_t result);
  // Wakes every waiter of `w`.
  void wake_all(Waitable& w, uint32_t result);
  // Threads that have not ended yet, controller excluded.
  std::vector<SimThread*> live_threads() const;
  // Sets a thread's level (0-255): the running thread gives way when a
  // ready one now ranks above it.
  void set_priority(SimThread* t, int level);

  // --- Pre-emption ---
  static constexpr int kNormalPriority = kNormalLevel;
  static constexpr Nanos kQuantum = 100 * kNanosPerMilli;
  // Switches on seeded pre-emption: at a pre-emption point, one draw in
  // `one_in` switches threads (or lands a pending suspend).
  void enable_preemption(uint64_t seed, uint32_t one_in = 8);
  // The word a new thread's stack holds where its first frames go (1 unless
  // set): a local the code forgets to set reads as it.
  void set_stack_word(uint32_t word) { stack_word_ = word; }
  bool preempting() const { return preempt_; }
  // Called at every kernel call and bus access on a simulated thread. With
  // nobody else ready and (when pre-empting) nothing due, all it does is count.
  void preemption_point() {
    if (!quiet_point()) contended_point();
  }
  // The common case of a point alone, for a caller that keeps its other way
  // out of line (the bus): counts the point and says whether that was all.
  bool quiet_point() {
    if (point_work_ == 0 || (point_work_ == kPreempting && now_ < due_bound_)) [[likely]] {
      ++points_;
      return true;
    }
    return false;
  }
  // The commonest point of all: a thread alone, nobody to switch to, nothing
  // pending. Counts the point; false (nothing counted) sends the caller to
  // preemption_point(), out of line.
  bool point_is_idle() {
    if (point_work_ != 0) [[unlikely]] return false;
    ++points_;
    return true;
  }
  // After a wake from a simulated thread: gives way at once to a woken
  // thread of higher priority.
  void yield_if_outranked();
  // Pre-emption points passed so far, by any thread.
  uint64_t points() const { return points_; }
  // Runs `fn` in kernel context at the n-th pre-emption point from now (one
  // at a time): with pre-emption on, a suspend asked for there lands there.
  void at_point(uint64_t n, std::function<void()> fn);
  // CPU handoffs between simulated threads (and the controller) so far.
  uint64_t switches() const { return switches_; }

  // --- Time in suspend: the time-outs of driver threads stand still ---
  void pause_timeouts();
  void resume_timeouts();

  // --- Deadlines ---
  // Runs `fn` in kernel context at time `t` (or now if `t` has passed). It must
  // not block; it may wake threads, raise interrupts and change devices.
  void at(Nanos t, Callback fn);

  // --- Running, from the controller ---
  // Runs the simulation until the clock reaches `t`, or an observer stops it.
  void run_until(Nanos t);
  void run_for(Nanos d) { run_until(now_ + d); }
  // Asks the current run to hand the CPU back to the controller at the next
  // scheduling point.
  void request_stop() {
    stop_requested_ = true;
    point_work_ |= kStopRequested;
  }
  // Called at every scheduling point in kernel context: after a thread blocks
  // on a wait, after it ends, after each deadline callback.
  std::function<void()> on_schedule_point;
  // Called instead of it after a device's own completion (a DeviceTimer
  // firing: a 1-Wire byte's end), a point no thread and no world event made:
  // an observer of threads and the world has nothing new to see there. Unset,
  // such a point calls on_schedule_point. It comes once a 1-Wire byte, so it
  // is a plain function and its owner, called without a detour.
  struct DevicePointObserver {
    void (*notify)(void* owner) = nullptr;
    void* owner = nullptr;
  };
  DevicePointObserver on_device_point;

  // --- Suspend: while set, driver threads stay where they stand ---
  void set_frozen(bool frozen);
  // Ends every simulated thread where it stands; the destructor calls it too.
  void shutdown();
  bool frozen() const { return frozen_; }

 private:
  // A scheduled callback: its time, its order among ties, and its slot.
  struct Deadline {
    Nanos t;
    uint64_t seq;
    uint32_t callback;  // index into callbacks_
    bool operator>(const Deadline& o) const { return t != o.t ? t > o.t : seq > o.seq; }
  };

  void dispatch(SimThread* self);  // self has given up the CPU; run whoever is next
  // Out of line, so that the short way of a sleep saves no registers.
  [[gnu::noinline]] void sleep_long_way(Nanos d);
  [[gnu::noinline]] void sleep_past_deadline(Nanos wake_at);
  void begin_sleep(SimThread* self);
  void sleep_until(SimThread* self, Nanos wake_at, uint64_t seq);
  // What a sleep that fired nothing leaves: the thread blocked and woke at
  // `wake_at` (it runs again, as it ran), with no time-out result.
  void slept_in_place(SimThread* self, Nanos wake_at) {
    self->waiting_on = nullptr;
    self->wait_generation += 2;  // one block, one wake
    self->wake_result = 0;
    self->wait_result = 0;
    now_ = wake_at;
  }
  SimThread* choose_next();
  void push_deadline(Deadline d);
  void schedule(Nanos t, uint64_t seq, Callback fn);
  void run_callback(uint32_t slot);
  friend class DeviceTimer;
  void arm(Timer& timer, Nanos at, uint64_t seq);
  [[gnu::noinline]] void grow_timers();
  void disarm(Timer& timer);
  void disarm_earliest(Timer& timer);
  Timer* earliest_timer();
  [[gnu::noinline]] void find_earliest();
  void wake_from_timer(SimThread* t);
  void fire_device(DeviceTimer& d);
  void set_current(SimThread* t);
  void update_ready_work();
  Nanos next_due();  // the time of the earliest deadline, or the end of time
  bool sleep_in_place(SimThread* self, Nanos wake_at, uint64_t seq);
  bool sleep_past_device(SimThread* self, Nanos wake_at);
  void woke_in_place(SimThread* self, Nanos next);
  void contended_point();
  void switch_to(SimThread* self, SimThread* next);
  [[noreturn]] void hand_over(SimThread* self, SimThread* next);  // from a thread that is ending
  void swap_context(SimThread* self, SimThread* next, bool self_ends);
  void arrived(SimThread* self);
  static void entry(unsigned high, unsigned low);
  static void fiber_entry(void* scheduler, void* from);
  SimThread* pop_ready();
  void make_ready(SimThread* t);
  void unqueue(SimThread* t);
  // False when none is due before `limit`. A thread woken when no other is
  // ready comes back in `woken`, not queued, when the caller runs it next.
  bool fire_next_deadline(Nanos limit, SimThread** woken = nullptr);
  // Whether the earliest callback comes before `timer` (the earliest timer).
  bool callback_first(const Timer* timer) const;
  void fire_first_callback();
  void fire_timer(Timer& timer, SimThread** woken = nullptr);
  void fire_due_deadlines(const SimThread* self);
  bool ready_at_or_above(int priority) const;
  bool draw();
  void give_way(SimThread* self);
  void fire_point_hook();
  void thread_main(SimThread* t);
  void reap_done();
  void kill_all();
  void schedule_point();

  Nanos now_ = 0;
  Nanos target_ = 0;
  bool stop_requested_ = false;
  bool dying_ = false;
  bool frozen_ = false;
  uint64_t seq_ = 0;
  int next_thread_id_ = 1;

  SimThread* running_ = nullptr;  // holder of the CPU
  SimThread* current_ = nullptr;  // whose code runs: null for the controller and kernel context
  SimThread* switched_from_ = nullptr;
  SimThread controller_;
  // Ready threads, first-in first-out, linked through the threads.
  SimThread* ready_head_ = nullptr;
  SimThread* ready_tail_ = nullptr;
  std::vector<Deadline> deadlines_;  // a min-heap on (t, seq)
  // Callbacks live apart from the heap, so that the heap moves small plain
  // records; a deque, so that one runs in place while it schedules others.
  std::deque<Callback> callbacks_;
  std::vector<uint32_t> free_callbacks_;
  // Armed timers (a handful: one per sleeping thread and busy device), and
  // the earliest of them once known.
  std::vector<Timer*> timers_ = std::vector<Timer*>(8);  // the first armed_ entries; one free at least
  size_t timer_room_ = 8;                                 // timers_.size(), kept at hand
  size_t armed_ = 0;
  Timer* earliest_ = nullptr;
  bool earliest_known_ = true;
  // Why a pre-emption point cannot just count: nonzero sends it the long way.
  enum PointWork : uint32_t {
    kInKernel = 1,     // no simulated thread runs (the controller, a callback)
    kOthersReady = 2,  // another thread may want the CPU
    kPreempting = 4,
    kHookPending = 8,
    kDying = 16,
    kStopRequested = 32,
    kFrozen = 64,
  };
  uint32_t point_work_ = kInKernel;
  // What sends a sleep to the dispatcher rather than letting it pass in place.
  static constexpr uint32_t kDispatcherWork = kOthersReady | kStopRequested | kDying | kFrozen;
  // Nothing is due before this (it may be earlier than the next deadline): a
  // pre-emption point before it has nothing to fire, nor a sleep that ends
  // before it. Every new deadline lowers it; a sleep that passes in place
  // after firing what fell due in it (sleep_in_place(), sleep_past_device())
  // and a pre-empting point set it to the next deadline again.
  Nanos due_bound_ = INT64_MAX;
  std::vector<std::unique_ptr<SimThread>> threads_;
  std::vector<SimThread*> ended_;  // whose stacks are still to be released
  std::vector<std::unique_ptr<char[]>> spare_stacks_;
  uint32_t stack_word_ = 1;
  std::vector<SimThread*> held_;  // threads whose time-outs are held while suspended
  Nanos paused_at_ = 0;
  bool preempt_ = false;
  uint32_t preempt_one_in_ = 8;
  uint64_t rng_ = 0;
  uint64_t switches_ = 0;
  uint64_t points_ = 0;
  uint64_t point_hook_at_ = 0;
  std::function<void()> point_hook_;
  bool outranked_ = false;
};

// A device's completion at a time of its choosing, without an allocation:
// start(t, tag) runs `fire(owner, tag)` in kernel context at `t`, as
// at(t, ...) would. Started again before it has fired, the earlier firing
// still comes at its own time, as a callback.
class DeviceTimer {
 public:
  using Fire = void (*)(void* owner, uint64_t tag);
  DeviceTimer(Scheduler& sched, void* owner, Fire fire) : sched_(sched), owner_(owner), fire_(fire) {
    timer_.device = this;
  }
  ~DeviceTimer() {
    if (timer_.armed) sched_.disarm(timer_);
  }
  DeviceTimer(const DeviceTimer&) = delete;
  DeviceTimer& operator=(const DeviceTimer&) = delete;
  void start(Nanos t, uint64_t tag);

 private:
  friend class Scheduler;
  [[gnu::noinline]] void keep_earlier_firing(Nanos t, uint64_t tag);
  Scheduler& sched_;
  void* owner_;
  Fire fire_;
  uint64_t tag_ = 0;
  Timer timer_;
};

}  // namespace vh
