#include "sim/sweep/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <map>
#include <vector>

#include "sim/interruption.h"

namespace battsim::sweep {

namespace {

constexpr int kTaskThrew = 3;
constexpr int kNoWorker = 127;

void write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(kTaskThrew);
    done += static_cast<size_t>(n);
  }
}

[[noreturn]] void be_worker(int fd, size_t i, const std::function<std::string(size_t)>& task) {
  int code = 0;
  try {
    write_all(fd, task(i));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "battsim: worker for point %zu: %s\n", i, e.what());
    code = kTaskThrew;
  } catch (...) {
    code = kTaskThrew;
  }
  std::fflush(nullptr);
  _exit(code);
}

struct Running {
  pid_t pid;
  int fd;
  size_t index;
  WorkerOutcome outcome;
};

class Pool {
 public:
  Pool(size_t count, unsigned jobs, const std::function<std::string(size_t)>& task,
       const std::function<void(size_t, const WorkerOutcome&)>& on_done, const std::function<bool()>& stop)
      : count_(count), jobs_(jobs < 1 ? 1 : jobs), task_(task), on_done_(on_done), stop_(stop) {}

  bool run() {
    while (next_emit_ < count_) {
      if (stop_ && stop_()) return end_early();
      while (running_.size() < jobs_ && next_start_ < count_) start(next_start_++);
      if (running_.empty()) break;
      wait_for_output();
    }
    return true;
  }

 private:
  void start(size_t i) {
    int fds[2];
    std::fflush(nullptr);  // nothing buffered is written twice
    if (::pipe2(fds, O_CLOEXEC) != 0) return finished(i, {"", kNoWorker, 0});
    pid_t pid = ::fork();
    if (pid < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return finished(i, {"", kNoWorker, 0});
    }
    if (pid == 0) {
      ::close(fds[0]);
      default_interruptions();  // the parent ends a worker it no longer wants
      be_worker(fds[1], i, task_);
    }
    ::close(fds[1]);
    running_.push_back({pid, fds[0], i, {}});
  }

  void wait_for_output() {
    std::vector<pollfd> polls;
    for (const auto& r : running_) polls.push_back({r.fd, POLLIN, 0});
    if (::poll(polls.data(), polls.size(), -1) < 0) {
      if (errno == EINTR) return;
      polls[0].revents = POLLIN;  // no poll: a blocking read of the oldest worker
    }
    // The signal that asks for the stop reaches the workers too (Ctrl-C goes
    // to the whole process group): a worker that ends now is not a row.
    if (stop_ && stop_()) return;
    for (size_t k = polls.size(); k-- > 0;) {
      if (polls[k].revents == 0) continue;
      Running& r = running_[k];
      char buf[4096];
      ssize_t n = ::read(r.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        r.outcome.output.append(buf, static_cast<size_t>(n));
        continue;
      }
      reap(k);
    }
  }

  void reap(size_t k) {
    Running r = std::move(running_[k]);
    running_.erase(running_.begin() + static_cast<long>(k));
    ::close(r.fd);
    int status = 0;
    rusage usage{};
    while (::wait4(r.pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    r.outcome.max_rss_kb = usage.ru_maxrss;
    if (WIFEXITED(status)) r.outcome.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.outcome.exit_status = 128 + WTERMSIG(status);
    if (r.outcome.exit_status != 0) r.outcome.output.clear();
    finished(r.index, std::move(r.outcome));
  }

  // The running workers are ended and forgotten; what had finished is given
  // out, in order, gaps and all.
  bool end_early() {
    for (const auto& r : running_) ::kill(r.pid, SIGTERM);
    for (auto& r : running_) {
      ::close(r.fd);
      int status = 0;
      while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    running_.clear();
    for (auto& [i, outcome] : done_) on_done_(i, outcome);
    done_.clear();
    return false;
  }

  void finished(size_t i, WorkerOutcome outcome) {
    done_.emplace(i, std::move(outcome));
    for (auto it = done_.begin(); it != done_.end() && it->first == next_emit_; it = done_.erase(it)) {
      on_done_(it->first, it->second);
      ++next_emit_;
    }
  }

  size_t count_;
  unsigned jobs_;
  const std::function<std::string(size_t)>& task_;
  const std::function<void(size_t, const WorkerOutcome&)>& on_done_;
  const std::function<bool()>& stop_;
  std::vector<Running> running_;
  std::map<size_t, WorkerOutcome> done_;
  size_t next_start_ = 0, next_emit_ = 0;
};

}  // namespace

bool run_in_workers(size_t count, unsigned jobs, const std::function<std::string(size_t)>& task,
                    const std::function<void(size_t, const WorkerOutcome&)>& on_done,
                    const std::function<bool()>& stop) {
  return Pool(count, jobs, task, on_done, stop).run();
}

unsigned available_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

}  // namespace battsim::sweep
