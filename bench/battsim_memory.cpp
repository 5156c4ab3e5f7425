// battsim's memory over device time: runs the program for a day, a week and
// thirty days of the default world with a trace and a chart, and reports
// each run's peak resident memory. Target: the thirty days under 32 MB, and
// no growth with device time (the month within a few MB of the day).
// Exit status 1 when a target is missed.
//   battsim_memory [BATTSIM] [--short]   (--short: an hour, a day and three)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef BATTSIM_PATH
#define BATTSIM_PATH "battsim"
#endif

namespace {

// Peak resident memory of one run, in KiB; -1 when it did not run cleanly.
long peak_kib(const std::string& battsim, const std::string& duration) {
  std::string trace = "/tmp/battsim_memory_" + std::to_string(getpid()) + ".csv";
  std::string chart = "/tmp/battsim_memory_" + std::to_string(getpid()) + ".svg";
  pid_t pid = fork();
  if (pid == 0) {
    execl(battsim.c_str(), battsim.c_str(), "--quiet", "--for", duration.c_str(), "--trace", trace.c_str(), "--chart",
          chart.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return -1;
  std::remove(trace.c_str());
  std::remove(chart.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  std::string battsim = BATTSIM_PATH;
  bool short_mode = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--short") == 0) short_mode = true;
    else battsim = argv[i];
  }
  std::vector<std::string> durations = short_mode ? std::vector<std::string>{"1h", "1d", "3d"}
                                                  : std::vector<std::string>{"1d", "7d", "30d"};
  constexpr long kLimitKib = 32 * 1024;
  constexpr long kGrowthKib = 4 * 1024;  // allocator noise, not a per-pass cost
  std::vector<long> peaks;
  for (const auto& d : durations) {
    long kib = peak_kib(battsim, d);
    if (kib < 0) {
      std::fprintf(stderr, "battsim_memory: '%s --for %s' did not run cleanly\n", battsim.c_str(), d.c_str());
      return 1;
    }
    std::printf("%-4s with --trace and --chart: peak resident %6.1f MB\n", d.c_str(), kib / 1024.0);
    peaks.push_back(kib);
  }
  bool ok = peaks.back() < kLimitKib && peaks.back() - peaks.front() < kGrowthKib;
  std::printf("%s: %s under 32 MB and within 4 MB of %s\n", ok ? "ok" : "MISSED", durations.back().c_str(),
              durations.front().c_str());
  return ok ? 0 : 1;
}
