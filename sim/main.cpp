// battsim: runs the battery driver on the virtual handheld through a scenario
// and says what happened.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/handheld.h"
#include "platform/page_fields.h"
#include "sim/chart_writer.h"
#include "sim/default_world.h"
#include "sim/duration.h"
#include "sim/input_file.h"
#include "sim/interruption.h"
#include "sim/numbers.h"
#include "sim/observables.h"
#include "sim/output_size.h"
#include "sim/language_help.h"
#include "sim/parser.h"
#include "sim/progress.h"
#include "sim/results_writer.h"
#include "sim/runner.h"
#include "sim/subcommands.h"
#include "sim/summary.h"
#include "sim/trace_writer.h"
#include "sim/vcd_capture.h"
#include "sim/world.h"

namespace {

constexpr int kCannotRun = 2;
constexpr size_t kShownErrors = 20;

const char* kCommands =
    "commands:\n"
    "  run     run a scenario or the default world (the default: battsim FILE.scn is battsim run FILE.scn)\n"
    "  fuzz    run seeded hostile schedules against the driver's invariants\n"
    "  sweep   run a plan of scenarios over a grid of parameters\n"
    "'battsim COMMAND --help' tells a command's options; 'battsim help scenario' lists the scenario language.\n";

void print_fields() {
  for (const auto& f : battsim::all_observables_help()) {
    auto o = battsim::find_observable(f.name);
    bool missing = o && battsim::World::missing(*o).has_value();
    std::printf("%-28s %s%s\n", f.name.c_str(), f.description.c_str(), missing ? " [not in this build]" : "");
  }
}

// The page as a status command shows it: a value a line, the signature (a
// bit pattern, not a number) in hexadecimal.
void print_page(const std::vector<battsim::PageValue>& page) {
  for (const auto& f : page) {
    if (f.name == "PageSignature") {
      std::printf("  %-28s %12s   %s\n", f.name.c_str(),
                  ("0x" + [&] {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "%08X", static_cast<uint32_t>(f.value));
                    return std::string(buf);
                  }()).c_str(),
                  f.description.c_str());
    } else {
      std::printf("  %-28s %12lld   %s\n", f.name.c_str(), static_cast<long long>(f.value), f.description.c_str());
    }
  }
}

struct Args {
  std::string scenario;                // as parsed: one, so that the usage shows one
  std::vector<std::string> scenarios;  // it and any others given (refused)
  std::string for_text, every_text, seed_text, preempt_text, columns_text, vcd_from_text, vcd_for_text;
  std::string trace, chart, json, junit, vcd, max_output_text;
  bool quiet = false, fields = false, version = false;
  CLI::Option* json_option = nullptr;
  // Parsed from the texts:
  std::optional<vh::Nanos> for_duration;
  vh::Nanos vcd_from = 0;
  std::optional<vh::Nanos> vcd_for;
  uint64_t max_output = battsim::kDefaultMaxOutputBytes;
  battsim::RunOptions run;
};

std::optional<uint64_t> parse_seed(const std::string& text) {
  auto n = battsim::parse_number(text);
  if (!n || *n < 0 || *n > 18446744073709549568.0 || *n != static_cast<double>(static_cast<uint64_t>(*n))) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(*n);
}

void add_run_options(CLI::App& app, Args& a) {
  app.add_option("SCENARIO", a.scenario, "the scenario file to run ('-' reads standard input)");
  // A second scenario is told apart from an unknown option after the parse.
  app.allow_extras();
  app.add_option("--for", a.for_text, "run the default world for DURATION of device time (250ms, 90s, 15m, 2h, 1d, 1h30m)")
      ->option_text("DURATION");
  app.add_option("--trace", a.trace, "write a CSV trace, a row per monitor pass (or per --every)")->option_text("FILE.csv");
  app.add_option("--chart", a.chart, "write an SVG chart")->option_text("FILE.svg");
  app.add_option("--every", a.every_text, "one trace row per DURATION (default: one per monitor pass)")
      ->option_text("DURATION");
  app.add_option("--columns", a.columns_text,
                 "the trace's columns after t: A,B,C chooses them, +A,B adds to the default set (see --fields)")
      ->option_text("LIST");
  a.json_option = app.add_option("--json", a.json, "write the summary and every expectation's verdict as JSON (with "
                                                   "--fields: the observables as JSON on standard output)")
                      ->option_text("FILE")
                      ->expected(0, 1);
  app.add_option("--junit", a.junit, "write a JUnit XML report, a test case per expectation")->option_text("FILE");
  app.add_option("--vcd", a.vcd, "write the handheld's lines and buses as a Value Change Dump")->option_text("FILE.vcd");
  app.add_option("--vcd-from", a.vcd_from_text, "start the dump at TIME of device time from switch-on (default 0)")
      ->option_text("TIME");
  app.add_option("--vcd-for", a.vcd_for_text, "dump only DURATION from there (default: to the end)")
      ->option_text("DURATION");
  app.add_option("--seed", a.seed_text, "seed for the models' randomness (default 1)")->option_text("N");
  app.add_option("--preempt", a.preempt_text, "pre-empt the driver's threads at moments drawn from SEED (default: off)")
      ->option_text("SEED");
  app.add_option("--max-output", a.max_output_text,
                 "refuse a run whose trace or dump would grow past SIZE a file (default 1GiB; 500MB, 20G, ...)")
      ->option_text("SIZE");
  app.add_flag("--quiet", a.quiet, "no summary and no progress display");
  app.add_flag("--fields", a.fields, "list every observable and exit");
  app.add_flag("--version", a.version, "print battsim's version and exit");
  app.footer(
      "exit status: 0 every expectation held, 1 one failed, 2 the scenario cannot run\n"
      "A progress line shows on a terminal (stderr) for runs longer than a second.");
}

// Checks what the parser could not; returns an exit code when there is
// nothing to run.
std::optional<int> check_args(Args& a) {
  if (a.scenarios.size() > 1) {
    std::fprintf(stderr, "battsim: one scenario at a time ('%s' and '%s')\n", a.scenarios[0].c_str(),
                 a.scenarios[1].c_str());
    return kCannotRun;
  }
  bool have_for = !a.for_text.empty();
  if (have_for && !a.scenarios.empty()) {
    std::fprintf(stderr,
                 "battsim: --for runs the default world and cannot go with a scenario: a scenario sets its own "
                 "length ('at TIME end', or its last statement and check window)\n");
    return kCannotRun;
  }
  if (!have_for && a.scenarios.empty()) {
    std::fprintf(stderr, "battsim: give a scenario file or --for DURATION (battsim --help tells more)\n");
    return kCannotRun;
  }
  for (auto [text, name, target] : {std::tuple{&a.for_text, "--for", &a.for_duration},
                                    std::tuple{&a.every_text, "--every", &a.run.every}}) {
    if (text->empty()) continue;
    auto d = battsim::parse_duration(*text);
    if (!d || (std::string(name) == "--every" && *d <= 0)) {
      std::fprintf(stderr, "battsim: bad duration '%s' for %s\n", text->c_str(), name);
      return kCannotRun;
    }
    *target = *d;
  }
  if (!a.seed_text.empty()) {
    auto n = parse_seed(a.seed_text);
    if (!n) {
      std::fprintf(stderr, "battsim: bad seed '%s'\n", a.seed_text.c_str());
      return kCannotRun;
    }
    a.run.seed = *n;
  }
  for (auto [text, name] : {std::pair{&a.vcd_from_text, "--vcd-from"}, std::pair{&a.vcd_for_text, "--vcd-for"}}) {
    if (text->empty()) continue;
    auto d = battsim::parse_duration(*text);
    if (!d || *d < 0 || (std::string(name) == "--vcd-for" && *d == 0)) {
      std::fprintf(stderr, "battsim: bad duration '%s' for %s\n", text->c_str(), name);
      return kCannotRun;
    }
    if (std::string(name) == "--vcd-from") a.vcd_from = *d;
    else a.vcd_for = *d;
  }
  if (a.vcd.empty() && (!a.vcd_from_text.empty() || !a.vcd_for_text.empty())) {
    std::fprintf(stderr, "battsim: --vcd-from and --vcd-for bound a dump: they need --vcd FILE\n");
    return kCannotRun;
  }
  if (!a.max_output_text.empty()) {
    auto n = battsim::parse_size(a.max_output_text);
    if (!n || *n == 0) {
      std::fprintf(stderr, "battsim: bad size '%s' for --max-output (write 500MB, 2GiB, 20G or bytes)\n",
                   a.max_output_text.c_str());
      return kCannotRun;
    }
    a.max_output = *n;
  }
  if (!a.preempt_text.empty()) {
    a.run.preempt = parse_seed(a.preempt_text);
    if (!a.run.preempt) {
      std::fprintf(stderr, "battsim: bad seed '%s' for --preempt\n", a.preempt_text.c_str());
      return kCannotRun;
    }
  }
  // Outputs never overwrite the scenario, nor each other.
  std::vector<std::pair<const char*, std::string>> outputs = {
      {"--trace", a.trace}, {"--chart", a.chart}, {"--json", a.json}, {"--junit", a.junit}, {"--vcd", a.vcd}};
  for (size_t i = 0; i < outputs.size(); ++i) {
    const auto& [name, path] = outputs[i];
    if (path.empty()) continue;
    if (!a.scenarios.empty() && (path == a.scenarios[0] || battsim::same_file(path, a.scenarios[0]))) {
      std::fprintf(stderr, "battsim: %s '%s' would overwrite the scenario\n", name, path.c_str());
      return kCannotRun;
    }
    for (size_t j = 0; j < i; ++j) {
      if (!outputs[j].second.empty() && (outputs[j].second == path || battsim::same_file(outputs[j].second, path))) {
        std::fprintf(stderr, "battsim: %s and %s both write '%s'\n", outputs[j].first, name, path.c_str());
        return kCannotRun;
      }
    }
  }
  return std::nullopt;
}

// The sampled columns: the trace's (default or chosen) and then what the
// chart draws; `shown` are the trace's among them.
std::optional<int> choose_columns(Args& a, std::vector<battsim::Observable>& columns, std::vector<int>& shown) {
  std::vector<battsim::Observable> trace = battsim::trace_columns();
  std::string list = a.columns_text;
  if (!list.empty()) {
    bool add = list[0] == '+';
    if (add) list.erase(0, 1);
    if (!add) trace.clear();
    size_t pos = 0;
    while (pos <= list.size()) {
      size_t comma = list.find(',', pos);
      std::string name = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      pos = comma == std::string::npos ? list.size() + 1 : comma + 1;
      auto o = battsim::find_observable(name);
      if (!o) {
        std::fprintf(stderr, "battsim: unknown observable '%.40s' in --columns (battsim --fields lists them)\n",
                     name.c_str());
        return kCannotRun;
      }
      if (auto m = battsim::World::missing(*o)) {
        std::fprintf(stderr, "battsim: --columns: not available in this build: %s\n", m->c_str());
        return kCannotRun;
      }
      bool dup = false;
      for (const auto& t : trace) dup = dup || t.name == o->name;
      if (!dup) trace.push_back(*o);
    }
  }
  columns = trace;
  shown.clear();
  for (size_t i = 0; i < trace.size(); ++i) shown.push_back(static_cast<int>(i));
  if (!a.chart.empty()) {
    for (const auto& c : battsim::chart_columns()) {
      bool have = false;
      for (const auto& t : columns) have = have || t.name == c.name;
      if (!have) columns.push_back(c);
    }
  }
  return std::nullopt;
}

// The outputs that grow with device time, estimated before anything is run
// or written. The chart and the reports are bounded by the scenario itself.
std::optional<int> check_output_sizes(const Args& a, vh::Nanos length) {
  std::vector<std::tuple<const char*, std::string, battsim::SizeEstimate>> sized;
  if (!a.trace.empty()) sized.emplace_back("--trace", a.trace, battsim::estimate_trace(length, a.run.every, a.run.columns));
  if (!a.vcd.empty()) sized.emplace_back("--vcd", a.vcd, battsim::estimate_vcd(length, a.vcd_from, a.vcd_for));
  for (const auto& [name, path, e] : sized) {
    if (e.bytes <= static_cast<double>(a.max_output)) continue;
    std::fprintf(stderr,
                 "battsim: %s '%s' would grow to about %s (%s), more than %s a file; nothing is run. "
                 "--max-output SIZE raises the limit%s\n",
                 name, path.c_str(), battsim::format_size(e.bytes).c_str(), e.how.c_str(),
                 battsim::format_size(static_cast<double>(a.max_output)).c_str(),
                 std::string(name) == "--trace" ? "; --every DURATION or --columns make the trace smaller"
                                                : "; --vcd-from and --vcd-for bound the dump");
    return kCannotRun;
  }
  return std::nullopt;
}

struct Output {
  std::string path;
  std::unique_ptr<std::ofstream> file;
};

bool open_output(Output& o) {
  if (o.path.empty()) return true;
  errno = 0;
  o.file = std::make_unique<std::ofstream>(o.path, std::ios::binary | std::ios::trunc);
  if (!*o.file) {
    std::fprintf(stderr, "battsim: cannot write '%s': %s\n", o.path.c_str(), errno ? std::strerror(errno) : "cannot open");
    return false;
  }
  return true;
}

// Flushes and closes; false (with the file named) when a write failed.
bool close_output(Output& o) {
  if (!o.file) return true;
  errno = 0;
  o.file->flush();
  o.file->close();
  if (o.file->fail()) {
    std::fprintf(stderr, "battsim: writing '%s' failed%s%s\n", o.path.c_str(), errno ? ": " : "",
                 errno ? std::strerror(errno) : "");
    return false;
  }
  return true;
}

int run_main(const std::vector<std::string>& words, const std::string& name) {
  CLI::App app("Runs the battery driver on the virtual handheld through a scenario (or the default world for\n"
               "DURATION of device time) and prints a summary.",
               name);
  Args a;
  add_run_options(app, a);
  if (name == "battsim") app.footer(std::string(kCommands) + app.get_footer());
  try {
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::printf("%s", app.help().c_str());
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "battsim: %s (battsim --help tells the options)\n", e.what());
    return kCannotRun;
  }
  if (a.version) {
    std::printf("battsim (battmgr) %s\n", BATTMGR_VERSION);
    return 0;
  }
  if (!a.scenario.empty()) a.scenarios.push_back(a.scenario);
  for (const auto& extra : app.remaining()) {
    if (extra.size() > 1 && extra[0] == '-') {
      std::fprintf(stderr, "battsim: unknown option '%s' (battsim --help tells the options)\n", extra.c_str());
      return kCannotRun;
    }
    a.scenarios.push_back(extra);
  }
  if (a.fields) {
    if (a.json_option->count() > 0 && a.json.empty()) {
      battsim::write_fields_json(std::cout, battsim::all_observables_help());
      return 0;
    }
    print_fields();
    return 0;
  }
  if (a.json_option->count() > 0 && a.json.empty()) {
    std::fprintf(stderr, "battsim: --json needs a FILE (or goes with --fields)\n");
    return kCannotRun;
  }
  if (auto code = check_args(a)) return *code;

  battsim::Scenario scenario;
  std::string title;
  if (a.for_duration) {
    // The default world for that long: a scenario with nothing but its end.
    scenario.file = "--for";
    scenario.end = *a.for_duration;
    title = "the default world for " + battsim::format_duration(*a.for_duration);
  } else {
    const std::string& path = a.scenarios[0];
    battsim::InputText in = battsim::read_scenario_input(path);
    if (!in.ok) {
      std::fprintf(stderr, "battsim: cannot read '%s': %s\n", path.c_str(), in.error.c_str());
      return kCannotRun;
    }
    auto parsed = battsim::parse_scenario(in.text, path);
    in.text.clear();
    in.text.shrink_to_fit();
    for (size_t i = 0; i < parsed.errors.size() && i < kShownErrors; ++i) {
      std::fprintf(stderr, "%s\n", battsim::format_error(path, parsed.errors[i]).c_str());
    }
    if (parsed.error_count() > kShownErrors) {
      std::fprintf(stderr, "%s: \u2026 and %zu more errors%s\n", path.c_str(), parsed.error_count() - kShownErrors,
                   parsed.errors_stopped_reading ? "; reading stopped there" : "");
    }
    if (!parsed.ok()) return kCannotRun;
    scenario = std::move(parsed.scenario);
    title = path;
  }
  auto missing = battsim::check_available(scenario);
  for (size_t i = 0; i < missing.size() && i < kShownErrors; ++i) std::fprintf(stderr, "%s\n", missing[i].c_str());
  if (missing.size() > kShownErrors) std::fprintf(stderr, "\u2026 and %zu more\n", missing.size() - kShownErrors);
  if (!missing.empty()) return kCannotRun;

  std::vector<int> shown;
  if (auto code = choose_columns(a, a.run.columns, shown)) return *code;

  if (auto code = check_output_sizes(a, battsim::planned_length(scenario))) return *code;

  Output trace{a.trace, nullptr}, chart{a.chart, nullptr}, json{a.json, nullptr}, junit{a.junit, nullptr};
  for (Output* o : {&trace, &chart, &json, &junit}) {
    if (!open_output(*o)) return kCannotRun;
  }

  std::unique_ptr<battsim::VcdCapture> vcd;
  if (!a.vcd.empty()) {
    vcd = std::make_unique<battsim::VcdCapture>(a.vcd, a.vcd_from, a.vcd_for);
    std::string error;
    if (!vcd->open(error)) {
      std::fprintf(stderr, "battsim: %s\n", error.c_str());
      return kCannotRun;
    }
    vcd->attach(a.run);
  }

  std::optional<battsim::TraceWriter> rows;
  if (trace.file) rows.emplace(*trace.file, a.run.columns, shown);
  battsim::Progress progress(stderr, !a.quiet);
  a.run.keep_samples = false;
  std::optional<battsim::ChartDays> days;
  if (chart.file) {
    a.run.series_intervals = battsim::kChartIntervals;
    a.run.extreme_columns = battsim::chart_extreme_columns(a.run.columns);
    days.emplace(a.run.columns);
  }
  if (rows || days) {
    a.run.on_sample = [&rows, &days](const battsim::Sample& s) {
      if (rows) rows->row(s);
      if (days) days->add(s);
    };
  }
  a.run.on_progress = [&progress](vh::Nanos done, vh::Nanos total) { progress.update(done, total); };
  battsim::catch_interruptions();
  a.run.interrupt = &battsim::interruption();
  // Asked for by the scenario, so shown with --quiet too.
  a.run.on_show = [&progress](const battsim::Snapshot& s) {
    progress.finish();
    std::printf("%s: the page and the world at %s:\n", s.where.c_str(), battsim::format_duration(s.at).c_str());
    print_page(s.page);
    for (const auto& [name, value] : s.world) std::printf("  %-28s %12s\n", name.c_str(), value.c_str());
    std::fflush(stdout);
  };

  battsim::RunReport report = battsim::run_scenario(scenario, a.run);
  progress.finish();
  if (report.interrupted) {
    report.interrupted_by = battsim::interruption_name();
    report.exit_code = battsim::interrupted_exit_status();
    std::fprintf(stderr, "battsim: interrupted by %s at %s of %s of device time; the outputs hold what ran\n",
                 report.interrupted_by.c_str(), battsim::format_duration(report.device_time).c_str(),
                 battsim::format_duration(report.planned_time).c_str());
  }
  for (const auto& m : report.messages) std::fprintf(stderr, "%s\n", m.c_str());
  if (chart.file) battsim::write_chart(*chart.file, title, report, days ? &*days : nullptr);
  if (json.file) battsim::write_json(*json.file, title, report);
  if (junit.file) battsim::write_junit(*junit.file, title, report);
  bool written = true;
  for (Output* o : {&trace, &chart, &json, &junit}) written = close_output(*o) && written;
  if (vcd && !vcd->written()) {
    std::fprintf(stderr, "battsim: writing '%s' failed\n", a.vcd.c_str());
    written = false;
  }
  if (!written) return kCannotRun;
  if (!a.quiet) {
    if (a.for_duration) {
      std::printf("%s", battsim::default_world_description().c_str());
      std::printf("Shared battery page after %s of device time:\n", battsim::format_duration(report.device_time).c_str());
      print_page(report.final_page);
    }
    battsim::print_summary(stdout, title, report);
  }
  return report.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty()) {
    const std::string command = words[0];
    std::vector<std::string> rest(words.begin() + 1, words.end());
    if (command == "fuzz") return battsim::fuzz_main(rest);
    if (command == "sweep") return battsim::sweep_main(rest);
    if (command == "run") return run_main(rest, "battsim run");
    // `battsim help` and `battsim help COMMAND`, as `--help`.
    if (command == "help") {
      std::string of = rest.empty() ? "" : rest[0];
      if (of == "fuzz") return battsim::fuzz_main({"--help"});
      if (of == "sweep") return battsim::sweep_main({"--help"});
      if (of == "run") return run_main({"--help"}, "battsim run");
      if (of == "scenario") return std::printf("%s", battsim::scenario_language_help()) < 0 ? kCannotRun : 0;
      if (!of.empty()) {
        std::fprintf(stderr, "battsim: no command '%s' (run, fuzz, sweep; or scenario)\n", of.c_str());
        return kCannotRun;
      }
      return run_main({"--help"}, "battsim");
    }
  }
  return run_main(words, "battsim");
}
