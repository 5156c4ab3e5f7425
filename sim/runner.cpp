#include "sim/runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>

#include "platform/handheld.h"
#include "platform/page_fields.h"
#include "sim/duration.h"
#include "sim/sample_series.h"
#include "sim/world.h"

namespace battsim {

const std::vector<Observable>& trace_columns() {
  static const std::vector<Observable> columns = [] {
    std::vector<Observable> out;
    for (const char* name :
         {"BatteryPercent", "BatteryVoltage", "BatteryCurrent", "BatteryDischarging", "BatteryTemperature",
          "RemainingCharge", "AcOnline", "ChargerEnabled", "FullChargeDetected", "OverTemperature",
          "BatteryAboveCritical", "CriticalShutdown", "led1", "gpio65", "suspended", "soc", "cell.mv", "wireless",
          "sd.loaded", "EventFlags"}) {
      out.push_back(*find_observable(name));
    }
    return out;
  }();
  return columns;
}

std::vector<std::string> check_available(const Scenario& sc) {
  std::vector<std::string> out;
  auto check = [&](const Statement& s) {
    if (auto m = World::missing(s)) {
      out.push_back((s.file.empty() ? sc.file : s.file) + ":" + std::to_string(s.line) + ":" + std::to_string(s.column) +
                    ": not available in this build: " + *m);
    }
  };
  for (const auto& s : sc.setup) check(s);
  // A repeated block gives each repetition the same statement: tell it once.
  std::set<std::pair<std::string, int>> told;
  for (const auto& s : sc.timeline) {
    if (s.repetition > 0 && !told.insert({s.file, s.line}).second) continue;
    check(s);
  }
  return out;
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

vh::WorldConfig config_for(const RunOptions& opt) {
  vh::WorldConfig config = World::make_config(opt.seed);
  config.preempt_seed = opt.preempt;
  return config;
}

std::optional<Observable> available(const char* name) {
  auto o = find_observable(name);
  if (!o || World::missing(*o)) return std::nullopt;
  return o;
}

class Run {
 public:
  Run(const Scenario& sc, const RunOptions& opt)
      : sc_(sc), opt_(opt), hh_(std::make_unique<vh::Handheld>(config_for(opt))), world_(*hh_) {
    columns_ = opt.columns.empty() ? trace_columns() : opt.columns;
    for (const auto& c : columns_) available_.push_back(!World::missing(c).has_value());
    plan_ = world_.plan(columns_);
    if (!opt.keep_samples && opt.series_intervals > 0) series_.emplace(opt.series_intervals, opt.extreme_columns);
    pct_ = *find_observable("BatteryPercent");
    volt_ = *find_observable("BatteryVoltage");
    charge_ = *find_observable("RemainingCharge");
    soc_ = *find_observable("soc");
    cycle_.kind = ObsKind::ChargeCycleActive;
    have_soc_ = !World::missing(soc_).has_value();
    track_suspend_ = world_.can_observe_suspend();
    copies_ = available("eeprom.copies");
    brownouts_ = available("brownouts");
  }

  RunReport go() {
    auto wall_start = std::chrono::steady_clock::now();
    try {
      if (opt_.on_switch_on) opt_.on_switch_on(*hh_);
      timeline();
    } catch (const std::exception& e) {
      report_.exit_code = 2;
      report_.messages.push_back(std::string("battsim: the run stopped: ") + e.what());
    }
    report_.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    report_.device_time = running_ ? hh_->now() - t0_ : 0;
    report_.monitor_passes = passes_;
    if (auto m = World::missing(Observable::of(ObsKind::Suspends)); !m) {
      report_.suspends = static_cast<uint64_t>(world_.read(Observable::of(ObsKind::Suspends)));
    }
    if (copies_) report_.eeprom_copies = static_cast<uint64_t>(world_.read(*copies_));
    if (brownouts_) report_.brownouts = static_cast<uint64_t>(world_.read(*brownouts_));
    report_.percent_end = world_.read(pct_);
    report_.charge_end = world_.read(charge_);
    if (have_soc_) report_.soc_end = world_.read(soc_);
    if (!have_start_) {
      report_.percent_start = first_percent_;
      report_.charge_start = first_charge_;
    }
    report_.columns = columns_;
    report_.column_available = available_;
    if (series_) report_.samples = series_->samples();
    report_.final_page = page_now();
    if (report_.exit_code == 0 && report_.failed > 0) report_.exit_code = 1;
    if (opt_.on_switch_off) opt_.on_switch_off(*hh_);
    hh_->observers.clear();
    hh_->thread_observers.clear();
    *alive_ = false;
    return std::move(report_);
  }

 private:
  struct Active {
    const Statement* s;
    Nanos end;
    double last;
    double expected;
  };

  Nanos rel() const { return hh_->now() - t0_; }

  void timeline() {
    for (const auto& s : sc_.setup) {
      if (s.action == Action::Expect) check_now(s);
      else execute(s);
    }
    if (have_soc_) report_.soc_start = world_.read(soc_);
    // It counts passes at the monitor's waits and rows at suspends and
    // resumes: a device's own completion shows it nothing new.
    hh_->thread_observers.push_back([this] { on_schedule_point(); });
    bool loaded = true;
    try {
      loaded = hh_->load_driver();
    } catch (const std::runtime_error&) {
      // A battery too low to carry the system through SPI_Init browns it
      // out: the driver loads afresh at the next boot, and the run goes on.
      if (hh_->powered()) throw;
    }
    if (!loaded) return not_loaded();
    t0_ = hh_->now();
    running_ = true;
    world_.start_run();
    first_percent_ = world_.read(pct_);
    first_charge_ = world_.read(charge_);

    const Nanos final_t = t0_ + planned_length(sc_);
    total_ = final_t - t0_;
    report_.planned_time = total_;
    const Nanos kNever = std::numeric_limits<Nanos>::max();
    Nanos next_sample = opt_.every ? t0_ : kNever;
    size_t idx = 0;
    const auto& tl = sc_.timeline;
    for (;;) {
      Nanos next_stmt = idx < tl.size() ? t0_ + tl[idx].at : kNever;
      Nanos target = std::min({next_stmt, next_sample, final_t, next_window_end()});
      // A `suspend during refresh` looks at every millisecond, before that
      // moment's statements.
      if (world_.watching()) target = std::min(target, world_.next_look());
      hh_->run_to(target);
      if (interrupted_) break;
      if (world_.watching()) world_.look();
      bool ended = false;
      while (idx < tl.size() && t0_ + tl[idx].at <= hh_->now()) {
        const Statement& s = tl[idx++];
        if (s.action == Action::End) {
          ended = true;
          break;
        }
        execute(s);
        evaluate_windows();
      }
      // A window's last moment is over once its statements have run: it is
      // judged on the world as it is then, whether a pass ran or not.
      close_due_windows();
      if (next_sample <= hh_->now()) {
        if (page_valid_) sample();
        while (next_sample <= hh_->now()) next_sample += *opt_.every;
      }
      if (ended || (idx >= tl.size() && hh_->now() >= final_t) || interrupted_) break;
    }
    if (interrupted_) {
      // The open windows did not reach their ends: no verdict either way.
      report_.interrupted = true;
      report_.unjudged = static_cast<int>(active_.size());
    } else {
      evaluate_windows();
      for (auto& w : active_) close_window(w);
    }
    active_.clear();
    world_.observe_point();
    take_world_failures();
    if (!opt_.every || samples_taken_ == 0 || last_sample_t_ != rel()) sample();
    if (opt_.on_progress) opt_.on_progress(rel(), total_);
  }

  // SPI_Init returned FALSE. A scenario that made a service fail in its
  // setup asked for that: the driver is not there, nothing of the timeline
  // runs, and a check of it cannot be judged. Any other is a driver that
  // does not start.
  void not_loaded() {
    bool asked = std::any_of(sc_.setup.begin(), sc_.setup.end(),
                             [](const Statement& s) { return s.action == Action::FaultService; });
    if (!asked) throw std::runtime_error("SPI_Init failed");
    report_.messages.push_back("battsim: the driver did not load (SPI_Init returned FALSE, as the setup's fault "
                               "service makes it): the timeline does not run");
    for (const Statement& s : sc_.timeline) {
      if (s.action != Action::Expect) continue;
      ++report_.failed;
      report_.messages.push_back(where(s) + ": expect " + s.expect->text + ": not judged, the driver did not load");
    }
  }

  std::vector<PageValue> page_now() const {
    std::vector<PageValue> out;
    for (const auto& f : vh::kPageFields) {
      uint32_t raw = hh_->page_field(f.offset, f.width);
      int64_t v = f.width == 1 ? static_cast<int64_t>(raw) : static_cast<int64_t>(static_cast<int32_t>(raw));
      out.push_back({std::string(f.name), v, std::string(f.description)});
    }
    return out;
  }

  void show(const Statement& s) {
    if (!opt_.on_show) return;
    Snapshot snap;
    snap.where = where(s);
    snap.at = rel();
    snap.page = page_now();
    for (const char* name : {"soc", "cell.usable_soc", "cell.mv", "cell.ma", "cell.capacity", "cell.cycles", "supply.ma", "charger.phase",
                             "suspended", "suspends", "brownouts", "boots", "led1", "sd.loaded"}) {
      if (auto o = available(name)) snap.world.emplace_back(name, World::show(*o, world_.read(*o)));
    }
    snap.world.emplace_back("powered", hh_->powered() ? "1" : "0");
    opt_.on_show(snap);
  }

  void execute(const Statement& s) {
    if (s.action == Action::ShowPage) return show(s);
    if (s.action == Action::Expect) {
      if (s.expect->window == Window::Now) {
        check_now(s);
      } else {
        Nanos end = hh_->now() + s.expect->duration;
        active_.push_back({&s, end, kNaN, kNaN});
        look_at_window_end(end);
      }
      return;
    }
    try {
      world_.apply(s);
      take_world_failures();
    } catch (const vh::ClientCallTimeout& e) {
      // A client call that never returned: the driver failed its caller. Its
      // thread stays pending where it stands, and the run goes on.
      ++report_.failed;
      report_.messages.push_back(where(s) + ": " + std::string(action_name(s.action)) +
                                 " did not return within 10m of device time" +
                                 (hh_->suspended() ? " (the system is suspended)" : "") +
                                 "; the call is left pending");
      record_call_failure(s, "no return");
    } catch (const std::runtime_error& e) {
      if (!is_client_call(s.action)) throw located(s, e);
      // A call the handheld had no power to run, or that lost its power.
      ++report_.failed;
      report_.messages.push_back(where(s) + ": " + std::string(action_name(s.action)) +
                                 (!hh_->powered() ? " could not run: the handheld has no power"
                                                  : std::string(" failed: ") + e.what()));
      record_call_failure(s, !hh_->powered() ? "no power" : "failed");
    } catch (const std::exception& e) {
      throw located(s, e);
    }
  }

  // What the world's programs saw go wrong (a `clients` burst's thread that
  // does not return, a wrong status), each a failure of its statement.
  void take_world_failures() {
    for (const World::Failure& f : world_.take_failures()) {
      ++report_.failed;
      report_.messages.push_back(where(*f.s) + ": " + std::string(action_name(f.s->action)) + ": " + f.what);
      record_call_failure(*f.s, f.what.c_str(), "answers as its program relies on");
    }
  }

  // FILE:LINE, and which repetition of a repeated block.
  // A client call that failed its caller, as a failed expectation of the results.
  void record_call_failure(const Statement& s, const char* seen, const char* check = "returns within 10m") {
    ExpectationResult r;
    r.file = s.file.empty() ? sc_.file : s.file;
    r.line = s.line;
    r.repetition = s.repetition;
    r.repetitions = s.repetitions;
    r.text = std::string(action_name(s.action)) + " " + check;
    r.at = rel();
    r.seen = seen;
    report_.results.push_back(std::move(r));
  }

  std::string where(const Statement& s) const {
    std::string out = (s.file.empty() ? sc_.file : s.file) + ":" + std::to_string(s.line);
    if (s.repetition > 0) out += ": repetition " + std::to_string(s.repetition) + " of " + std::to_string(s.repetitions);
    return out;
  }
  std::runtime_error located(const Statement& s, const std::exception& e) const {
    return std::runtime_error(where(s) + ":" + std::to_string(s.column) + ": " + e.what());
  }

  double expected(const Expectation& e) { return e.against ? world_.read(*e.against) : e.value; }
  bool holds(const Expectation& e, double actual, double want) const {
    return compare(actual, e.op, want, e.tolerance);
  }

  void verdict(const Statement& s, bool held, Nanos at, double actual, double want) {
    const Expectation& e = *s.expect;
    std::string seen = World::show(e.what, actual);
    if (e.against) seen += " (" + e.against->name + " " + World::show(*e.against, want) + ")";
    ExpectationResult r;
    r.file = s.file.empty() ? sc_.file : s.file;
    r.line = s.line;
    r.repetition = s.repetition;
    r.repetitions = s.repetitions;
    r.text = e.text.empty() ? e.what.name + " " + std::string(op_text(e.op)) + " " + e.value_text : e.text;
    r.held = held;
    r.at = at;
    r.seen = seen;
    r.value = actual;
    r.expected = want;
    if (held) {
      ++report_.held;
    } else {
      ++report_.failed;
      report_.messages.push_back(where(s) + ": expected " + e.what.name + " " + std::string(op_text(e.op)) + " " +
                                 e.value_text + " at " + format_duration(at) + ", got " + seen);
    }
    report_.results.push_back(std::move(r));
  }

  void check_now(const Statement& s) {
    double v = world_.read(s.expect->what);
    double want = expected(*s.expect);
    verdict(s, holds(*s.expect, v, want), running_ ? rel() : 0, v, want);
  }

  void close_window(const Active& w) {
    verdict(*w.s, w.s->expect->window == Window::For, w.end - t0_, w.last, w.expected);
  }

  // The earliest end of an open window: the timeline stops there.
  Nanos next_window_end() const {
    Nanos t = std::numeric_limits<Nanos>::max();
    for (const auto& w : active_) t = std::min(t, w.end);
    return t;
  }

  // A window's end can also pass while a statement runs (a client call takes
  // up to 10 minutes): the world is looked at there as well, so that the
  // verdict given afterwards is that moment's.
  void look_at_window_end(Nanos end) {
    auto alive = alive_;
    hh_->kernel().sched.at(end, [this, alive] {
      if (*alive) evaluate_windows();
    });
  }

  // The windows whose last moment is now, after the statements of this moment.
  void close_due_windows() {
    if (next_window_end() > hh_->now()) return;
    evaluate_windows();
    Nanos now = hh_->now();
    size_t keep = 0;
    for (size_t i = 0; i < active_.size(); ++i) {
      if (active_[i].end <= now) close_window(active_[i]);
      else active_[keep++] = active_[i];
    }
    active_.resize(keep);
  }

  // One moment of every open window: after a statement, after a monitor pass,
  // when the system goes to sleep, wakes, loses its power or boots, once a
  // minute while no pass runs, and at the window's end.
  void evaluate_windows() {
    Nanos now = hh_->now();
    size_t keep = 0;
    for (size_t i = 0; i < active_.size(); ++i) {
      Active& w = active_[i];
      bool done = false;
      if (now > w.end) {
        close_window(w);
        done = true;
      } else {
        w.last = world_.read(w.s->expect->what);
        w.expected = expected(*w.s->expect);
        bool ok = holds(*w.s->expect, w.last, w.expected);
        if (w.s->expect->window == Window::Within && ok) {
          verdict(*w.s, true, now - t0_, w.last, w.expected);
          done = true;
        } else if (w.s->expect->window == Window::For && !ok) {
          verdict(*w.s, false, now - t0_, w.last, w.expected);
          done = true;
        }
      }
      if (!done) active_[keep++] = w;
    }
    active_.resize(keep);
  }

  // A row at every monitor pass: read into one buffer that is used again,
  // unless the report keeps every row. Without power the page is RAM that
  // nothing keeps: its columns are left empty, the world's are read.
  void sample() {
    Sample& s = row_;
    s.t = rel();
    s.values.resize(plan_.size());
    world_.read_row(plan_, s.values.data());
    if (!hh_->powered()) {
      for (size_t i = 0; i < plan_.size(); ++i) {
        if (plan_[i].how == World::Column::How::PageByte || plan_[i].how == World::Column::How::PageInt32) {
          s.values[i] = kNaN;
        }
      }
    }
    ++samples_taken_;
    last_sample_t_ = s.t;
    if (opt_.on_sample) opt_.on_sample(s);
    if (series_) series_->add(s);
    if (opt_.keep_samples) report_.samples.push_back(std::move(s));  // the next row has a buffer of its own
  }

  void on_pass_end() {
    ++passes_;
    if (!running_) return;
    if (!have_start_ && world_.read(volt_) > 0) {
      have_start_ = true;
      report_.percent_start = world_.read(pct_);
      report_.charge_start = world_.read(charge_);
    }
    if (!page_valid_) {
      // The driver's first pass has filled the page (with a measurement, or
      // with what a missing battery gives): the trace starts here.
      page_valid_ = true;
      if (opt_.every) sample();
    }
    bool cycle = world_.read(cycle_) != 0;
    if (cycle && !in_cycle_) ++report_.charge_cycles;
    in_cycle_ = cycle;
    evaluate_windows();
    if (!opt_.every) sample();
    if (stop_noticed_ && !interrupted_) stop_here();
    if ((passes_ & 63) == 0) {
      if (!opt_.keep_handheld_records) world_.forget_records();
      if (opt_.on_progress) opt_.on_progress(rel(), total_);
    }
  }

  // The monitor thread's wait on "BATTINT" ends each of its passes. The wait's
  // generation tells a new wait from later scheduling points inside it.
  void on_schedule_point() {
    if (opt_.interrupt && *opt_.interrupt != 0 && !stop_noticed_ && running_) notice_stop();
    vh::SimThread* t = hh_->kernel().sched.current();
    if (t != nullptr && t->waiting_on != nullptr) {
      if (battint_ == nullptr) battint_ = hh_->kernel().objects.find_event(u"BATTINT");
      if (battint_ != nullptr && t->waiting_on == battint_ &&
          (t != pass_thread_ || t->wait_generation != pass_generation_)) {
        pass_thread_ = t;
        pass_generation_ = t->wait_generation;
        on_pass_end();
      }
    }
    if (running_) {
      world_.observe_point();
      take_world_failures();
      bool asleep = track_suspend_ && world_.suspended();
      bool off = !hh_->powered();
      if (asleep != last_suspended_ || off != last_off_) {
        // No pass runs while the system sleeps or has no power: going quiet
        // and coming back are moments a window sees, and so is every minute
        // in between.
        bool slept = asleep != last_suspended_, lost = off && !last_off_;
        last_suspended_ = asleep;
        last_off_ = off;
        evaluate_windows();
        if ((slept || lost) && !opt_.every && page_valid_) sample();
        if (asleep || off) watch_while_quiet(++quiet_generation_);
      }
    }
  }

  // Asked to stop: asleep or without power the handheld is consistent at any
  // moment; awake, at the end of the pass under way (or a minute from now,
  // should no pass end).
  void notice_stop() {
    stop_noticed_ = true;
    if ((track_suspend_ && world_.suspended()) || !hh_->powered()) return stop_here();
    auto alive = alive_;
    hh_->kernel().sched.at(hh_->now() + kStopGrace, [this, alive] {
      if (*alive && !interrupted_) stop_here();
    });
  }
  void stop_here() {
    interrupted_ = true;
    hh_->kernel().sched.request_stop();
  }

  // While no pass runs, the world goes on (the cell charges or drains): once
  // a minute the open windows look at it, and a row keeps the cell's true
  // state in the trace, asleep or without power.
  void watch_while_quiet(uint64_t generation) {
    auto alive = alive_;
    hh_->kernel().sched.at(hh_->now() + kQuietInterval, [this, alive, generation] {
      if (!*alive || generation != quiet_generation_) return;
      bool asleep = track_suspend_ && world_.suspended();
      if (!asleep && hh_->powered()) return;
      evaluate_windows();
      if (!opt_.every && page_valid_) sample();
      if (opt_.on_progress) opt_.on_progress(rel(), total_);
      watch_while_quiet(generation);
    });
  }

  static constexpr Nanos kQuietInterval = vh::seconds(60);
  static constexpr Nanos kStopGrace = vh::seconds(60);
  bool stop_noticed_ = false, interrupted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  uint64_t quiet_generation_ = 0;
  const Scenario& sc_;
  RunOptions opt_;
  std::unique_ptr<vh::Handheld> hh_;
  World world_;
  RunReport report_;
  std::vector<Observable> columns_;
  std::vector<bool> available_;
  std::vector<World::Column> plan_;  // of columns_
  Sample row_;
  std::optional<SampleSeries> series_;
  std::vector<Active> active_;
  Observable pct_, volt_, charge_, soc_, cycle_;
  std::optional<Observable> copies_, brownouts_;
  bool have_soc_ = false, track_suspend_ = false;
  bool running_ = false;
  Nanos t0_ = 0, total_ = 0;
  uint64_t passes_ = 0;
  uint64_t samples_taken_ = 0;
  Nanos last_sample_t_ = 0;
  vh::Event* battint_ = nullptr;
  vh::SimThread* pass_thread_ = nullptr;
  uint64_t pass_generation_ = 0;
  bool last_suspended_ = false;
  bool last_off_ = false;
  bool have_start_ = false;  // a pass has published a voltage
  bool page_valid_ = false;  // the driver's first pass has ended
  double first_percent_ = 0, first_charge_ = 0;
  bool in_cycle_ = false;
};

}  // namespace

Nanos planned_length(const Scenario& sc) {
  if (sc.end) return *sc.end;
  Nanos last = 0;
  for (const auto& s : sc.timeline) last = std::max(last, s.at + (s.action == Action::Expect ? s.expect->duration : 0));
  return last;
}

RunReport run_scenario(const Scenario& sc, const RunOptions& options) {
  Run run(sc, options);
  return run.go();
}

}  // namespace battsim
