// The virtual handheld's scheduler: one simulated CPU on one virtual clock.
//
// Every simulated thread is a host thread, but only the one that holds the CPU
// runs; the others wait on their own condition variable. A thread gives up the
// CPU only when it blocks (Sleep, a wait, a suspend of the system) or ends —
// there is no pre-emption, as all of the driver's threads run at the same
// normal priority. When no thread can run, the clock jumps to the next
// deadline. Nothing here ever sleeps in real time.
//
// Scheduling order, fixed so that the same inputs give the same run:
//   * ready threads run first-in first-out, in the order they became ready;
//   * a thread woken by a signal goes to the back of the ready queue, and the
//     signalling thread keeps the CPU;
//   * deadlines (a sleep's end, a wait's time-out, a scheduled callback) fire
//     in time order, ties in the order they were set;
//   * Sleep(0) puts the caller at the back of the ready queue.
//
// The controller — the host thread that owns the Handheld (a test, battsim) —
// holds the CPU between runs: run_until() hands it to the simulation and gets
// it back when the simulation has reached the target time (before anything due
// at exactly that time), or when an observer asks to stop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"

namespace vh {

struct SimThread;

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
  int priority = 3;
  State state = State::New;
  std::function<void()> body;
  std::thread host;
  std::condition_variable cv;
  bool kill = false;
  uint64_t wait_generation = 0;  // bumped at every block; stale time-outs are ignored
  uint32_t wait_result = 0;
  Waitable* waiting_on = nullptr;
  uint32_t last_error = 0;
  bool driver_thread = true;  // frozen while the system is suspended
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
  SimThread* current() const;  // the simulated thread on this host thread, or null
  bool on_sim_thread() const { return current() != nullptr; }
  void sleep(Nanos d);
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

  // --- Deadlines ---
  // Runs `fn` in kernel context at time `t` (or now if `t` has passed). It must
  // not block; it may wake threads, raise interrupts and change devices.
  void at(Nanos t, std::function<void()> fn);

  // --- Running, from the controller ---
  // Runs the simulation until the clock reaches `t`, or an observer stops it.
  void run_until(Nanos t);
  void run_for(Nanos d) { run_until(now_ + d); }
  // Asks the current run to hand the CPU back to the controller at the next
  // scheduling point.
  void request_stop() { stop_requested_ = true; }
  // Called at every scheduling point in kernel context: after a thread blocks
  // on a wait, after it ends, after each deadline callback.
  std::function<void()> on_schedule_point;

  // --- Suspend: while set, driver threads stay where they stand ---
  void set_frozen(bool frozen);
  // Ends every simulated thread where it stands; the destructor calls it too.
  void shutdown();
  bool frozen() const { return frozen_; }

 private:
  struct Deadline {
    Nanos t;
    uint64_t seq;
    SimThread* thread;  // a wake-up, or null for a callback
    uint64_t generation;
    uint32_t result;
    uint32_t callback;  // 1 + index into callbacks_, or 0 for a wake-up
    bool operator>(const Deadline& o) const { return t != o.t ? t > o.t : seq > o.seq; }
  };

  void dispatch(SimThread* self);  // self has given up the CPU; run whoever is next
  SimThread* choose_next();
  void push_deadline(Deadline d);
  void switch_to(SimThread* self, SimThread* next);
  void hand_over(SimThread* next);  // from a thread that is ending
  SimThread* pop_ready();
  void make_ready(SimThread* t);
  bool fire_next_deadline();  // false when none is due before the target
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

  std::mutex handoff_;
  SimThread* running_ = nullptr;  // holder of the CPU
  SimThread controller_;
  std::deque<SimThread*> ready_;
  std::vector<Deadline> deadlines_;  // a min-heap on (t, seq)
  // Callbacks live apart from the heap, so that the heap moves small plain
  // records: a sleep per 1-Wire byte makes this the kernel's hottest path.
  std::vector<std::function<void()>> callbacks_;
  std::vector<uint32_t> free_callbacks_;
  std::vector<std::unique_ptr<SimThread>> threads_;
};

}  // namespace vh
