// battsim: runs the battery driver on the virtual handheld through a scenario
// and says what happened.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/handheld.h"
#include "platform/page_fields.h"
#include "sim/chart_writer.h"
#include "sim/duration.h"
#include "sim/numbers.h"
#include "sim/observables.h"
#include "sim/parser.h"
#include "sim/runner.h"
#include "sim/subcommands.h"
#include "sim/summary.h"
#include "sim/trace_writer.h"
#include "sim/world.h"

namespace {

void print_usage(FILE* out) {
  std::fprintf(out,
               "usage: battsim [OPTIONS] SCENARIO.scn\n"
               "       battsim [OPTIONS] --for DURATION\n"
               "       battsim --help | --fields\n"
               "Runs the battery driver on the virtual handheld through a scenario (or the\n"
               "default world for DURATION of device time: 250ms, 90s, 15m, 2h, 1d, 1h30m)\n"
               "and prints a summary.\n"
               "options:\n"
               "  --trace FILE.csv   write a CSV trace\n"
               "  --chart FILE.svg   write a chart\n"
               "  --every DURATION   one trace row per DURATION (default: one per monitor pass)\n"
               "  --seed N           seed for the models' randomness (default 1)\n"
               "  --quiet            no summary\n"
               "exit status: 0 every expectation held, 1 one failed, 2 the scenario cannot run\n");
}

void print_fields() {
  for (const auto& f : battsim::all_observables_help()) {
    auto o = battsim::find_observable(f.name);
    bool missing = o && battsim::World::missing(*o).has_value();
    std::printf("%-28s %s%s\n", f.name.c_str(), f.description.c_str(), missing ? " [not in this build]" : "");
  }
}

struct Args {
  std::string scenario;
  std::optional<vh::Nanos> for_duration;
  std::string trace, chart;
  battsim::RunOptions run;
  bool quiet = false;
};

// Parses the command line; returns an exit code when there is nothing to run.
std::optional<int> parse_args(int argc, char** argv, Args& a) {
  auto need = [&](int& i, const char* opt) -> const char* {
    if (i + 1 >= argc) {
      std::fprintf(stderr, "battsim: %s needs a value\n", opt);
      return nullptr;
    }
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print_usage(stdout);
      return 0;
    }
    if (arg == "--fields") {
      print_fields();
      return 0;
    }
    if (arg == "--quiet") {
      a.quiet = true;
    } else if (arg == "--for" || arg == "--every") {
      const char* v = need(i, arg.c_str());
      if (!v) return 2;
      auto d = battsim::parse_duration(v);
      if (!d || (arg == "--every" && *d <= 0)) {
        std::fprintf(stderr, "battsim: bad duration '%s' for %s\n", v, arg.c_str());
        return 2;
      }
      (arg == "--for" ? a.for_duration : a.run.every) = *d;
    } else if (arg == "--trace" || arg == "--chart") {
      const char* v = need(i, arg.c_str());
      if (!v) return 2;
      (arg == "--trace" ? a.trace : a.chart) = v;
    } else if (arg == "--seed") {
      const char* v = need(i, "--seed");
      if (!v) return 2;
      auto n = battsim::parse_number(v);
      if (!n || *n < 0 || *n != static_cast<double>(static_cast<uint64_t>(*n))) {
        std::fprintf(stderr, "battsim: bad seed '%s'\n", v);
        return 2;
      }
      a.run.seed = static_cast<uint64_t>(*n);
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "battsim: unknown option '%s'\n", arg.c_str());
      print_usage(stderr);
      return 2;
    } else if (a.scenario.empty()) {
      a.scenario = arg;
    } else {
      std::fprintf(stderr, "battsim: one scenario at a time ('%s' and '%s')\n", a.scenario.c_str(), arg.c_str());
      return 2;
    }
  }
  if (a.scenario.empty() == !a.for_duration) {
    print_usage(stderr);
    return 2;
  }
  return std::nullopt;
}

std::unique_ptr<std::ofstream> open_output(const std::string& path) {
  if (path.empty()) return nullptr;
  auto f = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
  if (!*f) {
    std::fprintf(stderr, "battsim: cannot write '%s'\n", path.c_str());
    return nullptr;
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "fuzz") == 0) return battsim::fuzz_main({argv + 2, argv + argc});
  Args args;
  if (auto code = parse_args(argc, argv, args)) return *code;

  battsim::Scenario scenario;
  std::string title;
  if (args.for_duration) {
    // The default world for that long: a scenario with nothing but its end.
    scenario.file = "--for";
    scenario.end = *args.for_duration;
    title = "the default world for " + battsim::format_duration(*args.for_duration);
  } else {
    std::ifstream in(args.scenario, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "battsim: cannot read '%s'\n", args.scenario.c_str());
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = battsim::parse_scenario(text.str(), args.scenario);
    for (const auto& e : parsed.errors) std::fprintf(stderr, "%s\n", battsim::format_error(args.scenario, e).c_str());
    if (!parsed.ok()) return 2;
    scenario = std::move(parsed.scenario);
    title = args.scenario;
  }
  auto missing = battsim::check_available(scenario);
  for (const auto& m : missing) std::fprintf(stderr, "%s\n", m.c_str());
  if (!missing.empty()) return 2;

  auto trace = open_output(args.trace);
  auto chart = open_output(args.chart);
  if ((!args.trace.empty() && !trace) || (!args.chart.empty() && !chart)) return 2;

  battsim::RunReport report = battsim::run_scenario(scenario, args.run);
  for (const auto& m : report.messages) std::fprintf(stderr, "%s\n", m.c_str());
  if (trace) battsim::write_trace(*trace, report);
  if (chart) battsim::write_chart(*chart, title, report);
  if ((trace && !*trace) || (chart && !*chart)) {
    std::fprintf(stderr, "battsim: writing the output failed\n");
    return 2;
  }
  if (!args.quiet) {
    if (args.for_duration) {
      std::printf("Shared battery page after %s of device time:\n", battsim::format_duration(report.device_time).c_str());
      for (const auto& f : report.final_page) {
        std::printf("  %-28s %12lld   %s\n", f.name.c_str(), static_cast<long long>(f.value), f.description.c_str());
      }
    }
    battsim::print_summary(stdout, title, report);
  }
  return report.exit_code;
}
