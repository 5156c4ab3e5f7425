/*
 * Runs schedules in forked processes and brings their results back as text through pipes.
 * run_campaign sends a worker one raw seed at a time, and the worker answers with the lines of
 * encode and an end mark, which the parent collects and decodes. Outcomes are stored by index, so
 * they can be reported in seed order whichever worker finishes first. A pipe that closes before
 * the answer is complete means the worker died, and the seed it held is recorded as crashed or,
 * after a stop, unfinished.
 */
#include "sim/fuzz/campaign.h"

#include "sim/interruption.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>

namespace battsim::fuzz {

namespace {

// Tabs separate the fields of a violation and newlines end the records, so both become spaces
// before a text is encoded.
std::string one_line(std::string s) {
  for (char& ch : s) {
    if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
  }
  return s;
}

// A pipe may take part of the data or be interrupted by a signal, hence the loop. False means the
// rest could not be delivered, for example because the reader is gone.
bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string death(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  return "exited with status " + std::to_string(WEXITSTATUS(status));
}

Outcome crashed(uint64_t seed, const std::string& why) {
  Outcome o;
  o.seed = seed;
  o.figures.schedules = 1;
  o.violations.push_back({0, "crash", "the schedule ended its process: " + why, ""});
  return o;
}

// A schedule cut short whose worker the stop's second signal ended: it ran,
// but nothing of it came back.
Outcome unfinished(uint64_t seed) {
  Outcome o;
  o.seed = seed;
  o.unfinished = true;
  o.figures.schedules = 1;
  return o;
}

// The lines of encode begin with R, U, C, T or V, so a line with E alone can mark the end of an
// answer.
constexpr const char* kEnd = "E\n";

// A worker process: reads seeds, answers each with its encoded outcome.
struct Worker {
  // A pid or descriptor of -1 marks an empty slot. The buffer holds the part of an answer that has
  // arrived so far, as one answer may take several reads.
  pid_t pid = -1;
  int to = -1, from = -1;
  std::optional<uint64_t> busy;  // the index it runs
  std::string buffer;
};

// The child closes the pipes of the other workers, so that each pipe has
// one reader and one writer and a closed end is seen. It notes SIGINT and
// SIGTERM from its first instruction on (they are blocked across the fork),
// and a schedule it runs stops at the next consistent moment after one.
Worker start_worker(double hours, const std::vector<Worker>& others) {
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) throw std::runtime_error("pipe failed");
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, &before);
  pid_t pid = fork();
  if (pid < 0) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    note_interruptions();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(down[1]);
    ::close(up[0]);
    for (const Worker& w : others) {
      if (w.to >= 0) ::close(w.to);
      if (w.from >= 0) ::close(w.from);
    }
    uint64_t seed;
    // The worker leaves this loop when the parent closes the pipe, when a stop was noted or when
    // its answer cannot be written.
    while (interruption() == 0 && ::read(down[0], &seed, sizeof seed) == static_cast<ssize_t>(sizeof seed)) {
      Outcome o;
      RunSettings settings;
      settings.interrupt = &interruption();
      RunResult r = run_schedule(generate_schedule(seed, hours), settings);
      o.seed = seed;
      o.unfinished = r.interrupted;
      o.figures = r.figures;
      o.violations = r.violations;
      if (!write_all(up[1], encode(o) + kEnd)) break;
    }
    // _exit skips the exit handlers and the unflushed stdio buffers that the fork copied from the
    // parent.
    _exit(0);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  ::close(down[0]);
  ::close(up[1]);
  return {pid, down[1], up[0], std::nullopt, {}};
}

// Closing the pipes comes first: an idle worker then reads end of file and exits, whereas waiting
// before that would block forever. The cleared slot makes a second call harmless.
void stop_worker(Worker& w) {
  if (w.to >= 0) ::close(w.to);
  if (w.from >= 0) ::close(w.from);
  int status = 0;
  if (w.pid > 0) waitpid(w.pid, &status, 0);
  w = Worker{};
}

}  // namespace

// Writes one record per line with the numbers ahead of the name, so that a name may contain
// spaces. decode relies on this order of fields.
std::string encode(const Outcome& o) {
  std::ostringstream out;
  const Figures& f = o.figures;
  out << "R " << o.seed << ' ' << f.schedules << ' ' << f.device_time << ' ' << f.passes << ' ' << f.suspends << ' '
      << f.faults << ' ' << f.events << ' ' << f.checks << ' ' << f.client_calls << ' ' << f.measurements << ' ' << f.refresh_suspends << '\n';
  if (o.unfinished) out << "U\n";
  for (const auto& [name, n] : f.counts) out << "C " << n << ' ' << name << '\n';
  for (const auto& [name, t] : f.times) out << "T " << t << ' ' << name << '\n';
  for (const Violation& v : o.violations) {
    out << "V " << v.at << ' ' << one_line(v.invariant) << '\t' << one_line(v.what) << '\t' << one_line(v.expect_line)
        << '\n';
  }
  return out.str();
}

Outcome decode(const std::string& text) {
  Outcome o;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string tag;
    l >> tag;
    if (tag == "R") {
      Figures& f = o.figures;
      l >> o.seed >> f.schedules >> f.device_time >> f.passes >> f.suspends >> f.faults >> f.events >> f.checks >>
          f.client_calls >> f.measurements >> f.refresh_suspends;
    } else if (tag == "U") {
      o.unfinished = true;
    } else if (tag == "C" || tag == "T") {
      uint64_t value = 0;
      std::string name;
      l >> value;
      // Drops the single space after the number, so that "C 3 a b" adds 3 to the count named "a
      // b".
      l.get();
      std::getline(l, name);
      if (tag == "C") o.figures.counts[name] += value;
      else o.figures.times[name] += static_cast<Nanos>(value);
    } else if (tag == "V") {
      Violation v;
      l >> v.at;
      l.get();
      std::getline(l, v.invariant, '\t');
      std::getline(l, v.what, '\t');
      std::getline(l, v.expect_line);
      o.violations.push_back(v);
    }
  }
  return o;
}

std::optional<std::string> in_child(const std::function<std::string()>& work, std::string* why) {
  int up[2];
  if (pipe(up) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(up[0]);
    std::string out = work();
    write_all(up[1], out);
    _exit(0);
  }
  ::close(up[1]);
  std::string got;
  char buf[4096];
  // The pipe is read to its end before waitpid, because a child with more output than the pipe
  // holds would block in its write while the parent waited for it.
  for (;;) {
    ssize_t n = ::read(up[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(up[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Output of a child that ended in any other way is discarded, even if some arrived.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return got;
  if (why) *why = death(status);
  return std::nullopt;
}

Outcome run_isolated(const Schedule& s, const RunSettings& settings) {
  std::string why;
  auto text = in_child(
      [&] {
        Outcome o;
        RunResult r = run_schedule(s, settings);
        o.seed = s.seed;
        o.figures = r.figures;
        o.violations = r.violations;
        return encode(o);
      },
      &why);
  if (!text) return crashed(s.seed, why);
  return decode(*text);
}

std::vector<Outcome> run_campaign(const CampaignOptions& opt, const std::function<void(const Outcome&)>& on_outcome) {
  std::vector<std::optional<Outcome>> results(opt.schedules);
  // `next` is the first index not yet given out, and `reported` is the first not yet passed to
  // on_outcome. report_ready stops at the first gap, so a slow schedule holds back the later ones.
  uint64_t next = 0, reported = 0;
  auto report_ready = [&] {
    while (reported < results.size() && results[reported]) on_outcome(*results[reported++]);
  };
  auto asked = [&] { return opt.stop != nullptr && *opt.stop != 0; };
  // Writing to a worker that has just died would otherwise end the whole campaign. With the signal
  // ignored the write fails, and the poll below notices the closed pipe.
  signal(SIGPIPE, SIG_IGN);
  std::vector<Worker> workers;
  // No more workers start than there are schedules: 8 jobs for 3 schedules make 3.
  for (int i = 0; i < opt.jobs && static_cast<uint64_t>(i) < opt.schedules; ++i) workers.push_back(start_worker(opt.hours, workers));
  auto give = [&](Worker& w) {
    if (next >= opt.schedules || asked()) return;
    uint64_t seed = opt.seed + next;
    // The index is noted before the write, so a worker that is already dead still has its seed
    // accounted for. Index 5 of a campaign from seed 100 is seed 105.
    w.busy = next++;
    write_all(w.to, std::string(reinterpret_cast<const char*>(&seed), sizeof seed));
  };
  for (Worker& w : workers) give(w);
  bool stopped = false;
  for (;;) {
    if (asked() && !stopped) {
      // The stop goes on to the workers that run a schedule; the idle ones
      // end when their pipes close.
      stopped = true;
      int signo = *opt.stop == SIGINT || *opt.stop == SIGTERM ? static_cast<int>(*opt.stop) : SIGTERM;
      for (Worker& w : workers) {
        if (w.busy) kill(w.pid, signo);
        else stop_worker(w);
      }
    }
    bool busy = false;
    for (const Worker& w : workers) busy = busy || w.busy.has_value();
    if (!busy) break;
    std::vector<pollfd> fds;
    // Every worker gets an entry to keep the two vectors aligned. poll skips the descriptor -1 of
    // a stopped one, and reports a hang-up on an idle one although no events are requested.
    for (Worker& w : workers) fds.push_back({w.from, static_cast<short>(w.busy ? POLLIN : 0), 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      // A signal may have asked for the stop, so the loop goes back to test for it.
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (size_t i = 0; i < workers.size(); ++i) {
      Worker& w = workers[i];
      if (!w.busy && (fds[i].revents & (POLLHUP | POLLERR))) {
        stop_worker(w);  // an idle worker that was ended: there is nothing left to give it
        continue;
      }
      if (!w.busy || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      ssize_t n = ::read(w.from, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        w.buffer.append(buf, static_cast<size_t>(n));
        size_t end;
        while (w.busy && (end = w.buffer.find(std::string("\n") + kEnd)) != std::string::npos) {
          // `end` is the newline that closes the last record; it stays with the text to decode,
          // and the erase removes it together with the mark.
          results[*w.busy] = decode(w.buffer.substr(0, end + 1));
          w.buffer.erase(0, end + 1 + std::strlen(kEnd));
          w.busy.reset();
          if (!asked()) give(w);
        }
        continue;
      }
      // The worker died: its schedule crashed it; start another. Once a stop
      // was asked, a worker ended by a second signal cut its schedule short.
      ::close(w.to);
      ::close(w.from);
      int status = 0;
      waitpid(w.pid, &status, 0);
      std::optional<uint64_t> lost = w.busy;
      // The slot must be empty before start_worker sees it. The new pipes may reuse the descriptor
      // numbers just closed, and the child, closing those of the other workers, would close its
      // own.
      w = Worker{};
      if (lost) results[*lost] = asked() ? unfinished(opt.seed + *lost) : crashed(opt.seed + *lost, death(status));
      if (!asked()) {
        w = start_worker(opt.hours, workers);
        give(w);
      }
    }
    report_ready();
  }
  for (Worker& w : workers) stop_worker(w);
  report_ready();
  // After a stop the schedules never given leave gaps: what ran is reported.
  for (; reported < results.size(); ++reported) {
    if (results[reported]) on_outcome(*results[reported]);
  }
  std::vector<Outcome> out;
  for (auto& r : results) {
    // Schedules that were not run are left out, so after a stop the result can be shorter than the
    // number asked for.
    if (r) out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace battsim::fuzz
