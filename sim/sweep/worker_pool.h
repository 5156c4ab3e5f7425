// Runs tasks each in a process of its own, a few at a time.
//
// The driver keeps its state in one global record, as it does on the
// handheld, and the virtual handheld binds the driver's register and service
// calls to the one kernel and bus of the process. Two handhelds therefore
// cannot run in one process; each point of a sweep runs in a worker process
// forked from the (single-threaded) parent, which gives it a fresh copy of
// the driver and the platform and nothing shared with its neighbours.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace battsim::sweep {

struct WorkerOutcome {
  std::string output;     // what the task returned (empty when it did not return)
  int exit_status = 0;    // 0 when the task returned; its exit code, or 128 + signal
  long max_rss_kb = 0;    // the worker's peak resident memory
};

// Runs task(i) for every i below `count`, in workers, at most `jobs` at a
// time, and calls on_done(i, outcome) in the order of i whatever order the
// workers end in. A task that throws ends its worker with status 3.
// When `stop` (asked between workers' outputs, and when a signal interrupts
// the wait) returns true, no worker is started any more, the running ones
// are ended and their tasks dropped, and every task that had finished is
// still given to on_done, in the order of i; returns false then.
bool run_in_workers(size_t count, unsigned jobs, const std::function<std::string(size_t)>& task,
                    const std::function<void(size_t, const WorkerOutcome&)>& on_done,
                    const std::function<bool()>& stop = {});

// The cores this process may run on.
unsigned available_cores();

}  // namespace battsim::sweep
