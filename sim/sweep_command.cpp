// battsim sweep PLAN --out FILE.csv [--jobs J] [--shard K/N]: a grid of runs
// of one scenario, each point on a handheld of its own, one CSV row a point.
#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "sim/input_file.h"
#include "sim/interruption.h"
#include "sim/progress.h"
#include "sim/subcommands.h"
#include "sim/sweep/sweep.h"
#include "sim/sweep/worker_pool.h"

namespace battsim {

namespace {

struct SweepArgs {
  std::string plan, out, shard = "1/1";
  unsigned jobs = 0;
  bool quiet = false;
};

std::unique_ptr<CLI::App> sweep_app(SweepArgs& a) {
  auto app = std::make_unique<CLI::App>(
      "Runs a scenario over a grid of parameters, every point on a virtual handheld of its own, and writes one CSV "
      "row per point in the order of the grid (the same bytes for any --jobs).\n"
      "Exit status: 0 every point held its expectations, 1 a point did not, 2 the plan cannot run.",
      "battsim sweep");
  app->add_option("plan", a.plan, "the plan (.plan): scenario, param and seeds lines")->required();
  app->add_option("--out", a.out, "the CSV to write")->required();
  app->add_option("--jobs", a.jobs, "points at once (default: the cores this process may use)")
      ->check(CLI::Range(1u, 4096u));
  app->add_option("--shard", a.shard, "run only the K-th of N slices of the grid (K from 1)")->capture_default_str();
  app->add_flag("--quiet", a.quiet, "no summary and no progress display on stderr");
  return app;
}

}  // namespace

int sweep_main(const std::vector<std::string>& args) {
  SweepArgs a;
  auto app = sweep_app(a);
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app->parse(reversed);
  } catch (const CLI::ParseError& e) {
    int code = app->exit(e);
    return code == 0 ? 0 : 2;
  }
  auto shard = sweep::parse_shard(a.shard);
  if (!shard) {
    std::fprintf(stderr, "battsim sweep: bad --shard '%s' (K/N with 1 <= K <= N)\n", a.shard.c_str());
    return 2;
  }
  std::vector<std::string> errors;
  auto sweep = sweep::load_sweep(a.plan, *shard, &errors);
  for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
  if (!sweep) return 2;

  // Written beside the target and renamed when whole, so that a sweep that
  // stops half-way leaves no CSV that looks finished.
  std::string partial = a.out + ".partial";
  for (const auto& input : {a.plan, sweep->plan.scenario_path}) {
    for (const auto& written : {a.out, partial}) {
      if (same_file(written, input)) {
        std::fprintf(stderr, "battsim sweep: --out '%s' would overwrite the input '%s'\n", written.c_str(),
                     input.c_str());
        return 2;
      }
    }
  }
  std::ofstream csv(partial, std::ios::binary | std::ios::trunc);
  if (!csv) {
    std::fprintf(stderr, "battsim sweep: cannot write '%s'\n", partial.c_str());
    return 2;
  }
  unsigned jobs = a.jobs > 0 ? a.jobs : sweep::available_cores();
  auto start = std::chrono::steady_clock::now();
  Progress progress(stderr, !a.quiet);
  sweep::SweepHooks hooks;
  hooks.stop = [] { return interruption() != 0; };
  hooks.on_point = [&progress](uint64_t done, uint64_t total) { progress.update_items(done, total, "points"); };
  catch_interruptions();
  auto summary = sweep::run_sweep(*sweep, jobs, csv, hooks);
  progress.finish();
  csv.close();
  if (summary.interrupted) {
    // The rows that had finished stay, under the name that says the file is
    // not whole.
    std::fprintf(stderr, "battsim sweep: interrupted by %s: %llu of %llu points written to '%s'%s\n",
                 interruption_name().c_str(), static_cast<unsigned long long>(summary.points),
                 static_cast<unsigned long long>(sweep->points.size()), partial.c_str(),
                 csv ? "" : " (writing it failed)");
    return interrupted_exit_status();
  }
  if (!csv || std::rename(partial.c_str(), a.out.c_str()) != 0) {
    std::fprintf(stderr, "battsim sweep: writing '%s' failed\n", a.out.c_str());
    std::remove(partial.c_str());
    return 2;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!a.quiet) {
    std::fprintf(stderr,
                 "battsim sweep: %s: %llu points (shard %llu/%llu of %llu), %llu with a failure; %u jobs, %.2f s, "
                 "largest worker %.1f MB\n",
                 a.plan.c_str(), static_cast<unsigned long long>(summary.points),
                 static_cast<unsigned long long>(shard->k), static_cast<unsigned long long>(shard->n),
                 static_cast<unsigned long long>(sweep::point_count(sweep->plan)),
                 static_cast<unsigned long long>(summary.failed), jobs, wall, summary.largest_worker_kb / 1024.0);
  }
  return summary.failed == 0 ? 0 : 1;
}

}  // namespace battsim
