#include "sim/fuzz/run.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "driver/driver_state.h"
#include "sim/fuzz/event_kinds.h"
#include "sim/fuzz/invariants.h"
#include "sim/runner.h"

namespace battsim::fuzz {

void Figures::add(const Figures& o) {
  schedules += o.schedules;
  device_time += o.device_time;
  passes += o.passes;
  suspends += o.suspends;
  faults += o.faults;
  events += o.events;
  checks += o.checks;
  client_calls += o.client_calls;
  measurements += o.measurements;
  refresh_suspends += o.refresh_suspends;
  for (const auto& [name, n] : o.counts) counts[name] += n;
  for (const auto& [name, t] : o.times) times[name] += t;
}

std::vector<std::pair<std::string, double>> coverage_rates(const Figures& f) {
  std::vector<std::pair<std::string, double>> out;
  double hours = static_cast<double>(f.device_time) / 3.6e12;
  double passes = static_cast<double>(f.passes);
  out.emplace_back("measurements per pass", passes > 0 ? static_cast<double>(f.measurements) / passes : 0.0);
  for (const auto& [name, n] : f.counts) {
    out.emplace_back(name + " per hour", hours > 0 ? static_cast<double>(n) / hours : 0.0);
  }
  for (const auto& [name, t] : f.times) {
    out.emplace_back(name + " share", f.device_time > 0 ? static_cast<double>(t) / static_cast<double>(f.device_time) : 0.0);
  }
  return out;
}

namespace {

constexpr Nanos kMilli = vh::kNanosPerMilli;

// Device time by what the world and the driver were doing: the charger's
// current program while it charges, the cell's temperature band, the charge
// timer past its 8-hour limit, a charge going on while the system sleeps.
enum Span {
  kCharging1000,
  kCharging700,
  kCharging450,
  kCharging300,
  kChargingAsleep,
  kPastTimeLimit,
  kBandBelow0,
  kBand0To10,
  kBand10To20,
  kBand20To30,
  kBand30To40,
  kBand40To45,
  kBand45To60,
  kBandAbove60,
  kSpanCount
};
const char* const kSpanNames[kSpanCount] = {
    "charging at 1000 mA",  "charging at 700 mA",   "charging at 450 mA",   "charging at 300 mA",
    "charging asleep",      "charge timer past 8 h", "cell below 0 degC",    "cell 0-10 degC",
    "cell 10-20 degC",      "cell 20-30 degC",      "cell 30-40 degC",      "cell 40-45 degC",
    "cell 45-60 degC",      "cell above 60 degC"};
constexpr uint32_t kChargeTimeLimitSeconds = 28800;

// Where the kernel can pre-empt threads by a seeded draw, a schedule's seed
// drives that too.
template <class C> concept HasPreemptSeed = requires(C& c) { c.preempt_seed = std::optional<uint64_t>{1}; };

template <class C> C with_preemption(C config, uint64_t seed) {
  if constexpr (HasPreemptSeed<C>) config.preempt_seed = seed;
  (void)seed;
  return config;
}

class ScheduleRun {
 public:
  ScheduleRun(const Schedule& s, const RunSettings& settings)
      : schedule_(s),
        settings_(settings),
        hh_(std::make_unique<vh::Handheld>(with_preemption(World::make_config(s.seed), s.seed))),
        world_(*hh_),
        c_(*hh_, world_, s.seed),
        invariants_(make_invariants()) {}

  RunResult go() {
    try {
      timeline();
    } catch (const std::exception& e) {
      c_.violate("crash", std::string("the run stopped: ") + e.what());
    }
    result_.violations = c_.violations;
    result_.interrupted = interrupted_;
    Figures& f = result_.figures;
    f.schedules = 1;
    f.device_time = c_.rel();
    // The passes that reached the monitor thread's wait, as battsim counts
    // them: one a suspend froze after its measurement runs on into the next
    // at the resume, and is counted apart.
    f.passes = c_.passes - c_.passes_ended_by_suspend;
    f.suspends = hh_->suspend_count();
    f.faults = c_.faults;
    f.checks = c_.checks;
    f.client_calls = c_.client_calls;
    f.measurements = c_.measurements;
    f.refresh_suspends = c_.refresh_suspends;
    for (const auto& inv : invariants_) f.counts[std::string("judged ") + inv->name()] = inv->judged;
    f.counts["evaluated passes"] = c_.evaluated_passes;
    f.counts["passes ended by a suspend"] = c_.passes_ended_by_suspend;
    f.counts["full charges declared"] = c_.full_charges_declared;
    for (int i = 0; i < kSpanCount; ++i) f.times[kSpanNames[i]] = spans_[i];
    result_.final_page.assign(hh_->page().bytes().begin(), hh_->page().bytes().end());
    hh_->observers.clear();
    // The handheld goes first: its unload still runs the driver on the bus,
    // where the spy of the context listens.
    hh_.reset();
    return std::move(result_);
  }

 private:
  bool stop() const {
    if (interrupted_) return true;
    if (!settings_.stop_at_first) return false;
    for (const Violation& v : c_.violations) {
      if (settings_.stop_invariant.empty() || v.invariant == settings_.stop_invariant) return true;
    }
    return false;
  }

  void timeline() {
    c_.spy.watch(&hh_->battery_monitor(), [this] {
      ++c_.measurements;
      c_.measured_voltage_register = c_.spy.voltage_register();
      c_.measured_voltages.push_back((c_.spy.voltage_register() >> 5) * 488 / 100);
      c_.awake_at_last_measurement = c_.awake_time;
    });
    hh_->one_wire().attach(c_.spy);
    for (const Event& e : schedule_.events) {
      if (e.setup) apply(e);
    }
    EepromOracle::Image image;
    for (int i = 0; i < 32; ++i) image[i] = hh_->battery_monitor().eeprom(static_cast<uint8_t>(0x20 + i));
    c_.oracle.reset(image);
    if (settings_.trace) trace_header();
    hh_->observers.push_back([this] { observe(); });
    try {
      c_.driver_running = hh_->load_driver();
    } catch (const std::runtime_error&) {
      // The battery could not carry the system through SPI_Init: the driver
      // loads afresh at the next boot.
      if (hh_->powered()) throw;
      c_.driver_running = true;
      c_.baseline_due = true;
    }
    c_.t0 = hh_->now();
    last_now_ = c_.t0;
    world_.start_run();
    if (hh_->powered()) take_baseline();
    if (!c_.driver_running) {
      // A driver that did not start has nothing to be held to but its leaks.
      for (auto& inv : invariants_) inv->at_end(c_);
      return;
    }
    for (const Event& e : schedule_.events) {
      if (e.setup) continue;
      advance_to(c_.t0 + e.at);
      if (stop()) return;
      apply(e);
      observe();
      if (stop()) return;
    }
    advance_to(c_.t0 + schedule_.length);
    if (stop()) return;
    finish();
  }

  // What the driver holds while it runs: its handles, its threads.
  void take_baseline() {
    auto& k = hh_->kernel();
    c_.registry_handles_at_load = k.registry.open_handle_count();
    c_.kernel_handles_at_load = k.objects.open_handle_count();
    c_.threads_at_load = k.sched.live_threads().size();
    c_.event_handles_at_load.clear();
    for (const vh::Event* e : k.objects.named_events()) c_.event_handles_at_load[e->name] = e->open_handles;
    c_.baseline_due = false;
  }

  void finish() {
    vh::PowerManager& pm = hh_->power();
    if (pm.suspend_pending()) hh_->run_until([&pm] { return pm.suspended(); }, vh::seconds(1));
    if (pm.suspended() && hh_->powered()) hh_->press_power_button();
    advance_to(hh_->now() + kSettle);
    observe();
    for (auto& inv : invariants_) inv->at_end(c_);
  }

  void apply(const Event& e) {
    const EventKind* kind = find_kind(e.kind);
    if (kind == nullptr) throw std::logic_error("no event kind '" + e.kind + "'");
    Applied a = kind->apply(c_, e);
    ++result_.figures.events;
    if (kind->fault) ++c_.faults;
    log(e.setup, a.text, a.as == Applied::As::Statement);
  }

  void log(bool setup, std::string line, bool statement) {
    Nanos at = setup ? 0 : c_.rel() / kMilli * kMilli;
    result_.log.push_back({setup, at, std::move(line), statement});
  }

  // Runs to `t`, a millisecond at a time while a trigger waits for its moment.
  void advance_to(Nanos t) {
    while (hh_->now() < t && !stop()) {
      Nanos step = t;
      if (!c_.triggers.empty()) step = std::min(t, c_.t0 + (c_.rel() / kMilli + 1) * kMilli);
      hh_->run_to(step);
      observe();
      poll_triggers();
    }
  }

  void poll_triggers() {
    auto& ts = c_.triggers;
    for (size_t i = 0; i < ts.size();) {
      std::optional<std::string> fired = c_.rel() > ts[i].expires ? std::optional<std::string>() : ts[i].poll();
      if (fired) log(false, *fired, true);
      if (fired || c_.rel() > ts[i].expires) ts.erase(ts.begin() + static_cast<long>(i));
      else ++i;
    }
  }

  // The state of the spans at this point; the time up to the next point
  // counts for it.
  uint32_t span_state() const {
    uint32_t state = 0;
    if (!hh_->powered()) return state;
    if (hh_->charger().charging()) {
      auto& gpio = hh_->gpio();
      int path = gpio.level(vh::Charger::kPath68Pin)   ? kCharging1000
                 : gpio.level(vh::Charger::kPath73Pin) ? kCharging700
                 : gpio.level(vh::Charger::kPath77Pin) ? kCharging450
                                                        : kCharging300;
      state |= 1u << path;
      if (hh_->suspended()) state |= 1u << kChargingAsleep;
    }
    if (c_.driver_running && g_Driver.ChargeTimer > kChargeTimeLimitSeconds) state |= 1u << kPastTimeLimit;
    double t = hh_->cell().temperature_c();
    int band = t < 0 ? kBandBelow0 : t < 10 ? kBand0To10 : t < 20 ? kBand10To20 : t < 30 ? kBand20To30
               : t < 40 ? kBand30To40 : t < 45 ? kBand40To45 : t < 60 ? kBand45To60 : kBandAbove60;
    return state | 1u << band;
  }

  void cover(Nanos now) {
    if (now > span_at_ && span_at_ >= c_.t0) {
      for (int i = 0; i < kSpanCount; ++i) {
        if (span_state_ & (1u << i)) spans_[i] += now - span_at_;
      }
    }
    span_at_ = now;
    span_state_ = span_state();
  }

  // Every scheduling point, and after every world event and run.
  void observe() {
    Nanos now = hh_->now();
    cover(now);
    if (settings_.interrupt && *settings_.interrupt != 0 && !stop_noticed_ && now >= c_.t0) notice_stop();
    if (c_.driver_running && now >= c_.t0) {
      if (was_awake_) c_.awake_time += now - last_now_;
      last_now_ = now;
      was_awake_ = c_.awake();
    }
    if (!power_changes()) return;
    detect_pass();
    if (c_.driver_running) {
      for (auto& inv : invariants_) inv->at_point(c_);
    }
    if (stop()) hh_->kernel().sched.request_stop();
  }

  // The reading the pass published, as the power-source evaluation judges it
  // before it goes on: a full capacity, 2000-5000 mV, at most 3000 mAh.
  bool plausible() const {
    auto f = [this](uint32_t offset) { return hh_->page_int32(offset); };
    int32_t mv = f(kPageVoltage), charge = f(kPageRemainingCharge);
    return f(kPageFullCapacity) != 0 && mv >= 2000 && mv <= 5000 && charge <= 3000;
  }
  static constexpr uint32_t kPageVoltage = 0xC4, kPageRemainingCharge = 0xD1, kPageFullCapacity = 0x8C;
  static constexpr uint32_t kPageFullChargeDetected = 0xD0;
  bool full_published_ = false;

  // A loss of power and a boot: false while the handheld has no power.
  bool power_changes() {
    bool powered = hh_->powered();
    if (powered_ && !powered) {
      for (auto& inv : invariants_) inv->at_power_loss(c_);
    }
    powered_ = powered;
    if (!powered) return false;
    if (hh_->boots() != c_.boots_seen) {
      c_.boots_seen = hh_->boots();
      c_.driver_running = hh_->driver_loaded();
      c_.awake_at_last_pass = c_.awake_at_last_measurement = c_.awake_at_last_evaluation = c_.awake_time;
      c_.baseline_due = true;
      c_.out_of_range_readings = 0;  // the fresh driver's filter has seen nothing
      c_.suspend_range_readings = 0;
      battint_ = nullptr;
      pass_thread_ = nullptr;
      for (auto& inv : invariants_) inv->at_boot(c_);
    }
    return true;
  }

  // The monitor thread's wait on "BATTINT" ends each of its passes; the
  // wait's generation tells a new wait from later points inside it. A wait
  // on an event already set does not block: a pass that asks for a suspend
  // (a battery too hot or too low) is frozen in the middle by it, and the
  // resume sets the event, so that the pass runs on into the next without
  // being seen at its wait. Such a pass ends, for the checks, at the suspend
  // that froze it after a measurement.
  void detect_pass() {
    if (battint_ == nullptr) battint_ = hh_->kernel().objects.find_event(u"BATTINT");
    if (battint_ == nullptr) return;
    if (hh_->suspend_count() != suspends_seen_) {
      suspends_seen_ = hh_->suspend_count();
      bool mid_pass = pass_thread_ != nullptr && pass_thread_->waiting_on != battint_;
      if (mid_pass && c_.measurements != c_.measurements_at_last_pass) {
        ++c_.passes_ended_by_suspend;
        end_pass();
        return;
      }
    }
    vh::SimThread* t = hh_->kernel().sched.current();
    if (t == nullptr || t->waiting_on != battint_) return;
    if (t == pass_thread_ && t->wait_generation == pass_generation_) return;
    pass_thread_ = t;
    pass_generation_ = t->wait_generation;
    end_pass();
  }

  // Asked to stop: asleep or without power the handheld is consistent at any
  // moment; awake, at the end of the pass under way (or a minute from now,
  // should no pass end).
  void notice_stop() {
    stop_noticed_ = true;
    if (!hh_->powered() || hh_->suspended()) return stop_here();
    hh_->kernel().sched.at(hh_->now() + kStopGrace, [this] {
      if (!interrupted_) stop_here();
    });
  }
  void stop_here() {
    interrupted_ = true;
    hh_->kernel().sched.request_stop();
  }

  void end_pass() {
    ++c_.passes;
    c_.awake_at_last_pass = c_.awake_time;
    // A pass is seen at the monitor thread's wait; one whose wait returned at
    // once (the event already set) runs on into the next, and the pair is
    // judged by how the second ended. Where that could hide a reading the
    // driver did act on, the checks below lean to the driver's side.
    bool measured = c_.measurements != c_.measurements_at_last_pass;
    c_.pass_evaluated = measured && g_Driver.GaugeFailCount == 0 && plausible();
    if (c_.pass_evaluated) ++c_.evaluated_passes;
    bool full = hh_->page_byte(kPageFullChargeDetected) == 1;
    if (full && !full_published_) ++c_.full_charges_declared;
    full_published_ = full;
    c_.measurements_at_last_pass = c_.measurements;
    if (measured && plausible()) c_.awake_at_last_evaluation = c_.awake_time;
    // Eighths of a degree to tenths, truncated, as the measurement converts.
    int tenths = static_cast<int>((c_.spy.temperature_register() >> 5) * 1.25);
    bool outside = tenths < 0 || tenths > 600;
    if (measured && !outside) c_.out_of_range_readings = 0;
    if (c_.pass_evaluated && outside) ++c_.out_of_range_readings;
    // A converter unit or two inside the limits may read either side of them.
    bool far_outside = tenths < -110 || tenths > 710;
    if (measured && !far_outside) c_.suspend_range_readings = 0;
    if (c_.pass_evaluated && far_outside) ++c_.suspend_range_readings;
    if (c_.baseline_due) take_baseline();
    for (auto& inv : invariants_) inv->after_pass(c_);
    if (settings_.trace) trace_row();
    if (stop_noticed_ && !interrupted_) stop_here();
  }

  void trace_header() {
    *settings_.trace << "t";
    for (const auto& col : trace_columns()) *settings_.trace << ',' << col.name;
    *settings_.trace << '\n';
  }

  void trace_row() {
    std::ostream& out = *settings_.trace;
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", static_cast<double>(c_.rel()) / 1e9);
    out << t;
    for (const auto& col : trace_columns()) {
      out << ',';
      if (!World::missing(col)) out << World::show(col, world_.read(col));
    }
    out << '\n';
  }

  const Schedule& schedule_;
  RunSettings settings_;
  std::unique_ptr<vh::Handheld> hh_;
  World world_;
  Context c_;
  std::vector<std::unique_ptr<Invariant>> invariants_;
  RunResult result_;
  Nanos last_now_ = 0;
  static constexpr Nanos kStopGrace = vh::seconds(60);
  bool stop_noticed_ = false, interrupted_ = false;
  bool was_awake_ = true;
  bool powered_ = true;
  vh::Event* battint_ = nullptr;
  vh::SimThread* pass_thread_ = nullptr;
  uint64_t pass_generation_ = 0;
  uint64_t suspends_seen_ = 0;
  Nanos spans_[kSpanCount] = {};
  Nanos span_at_ = 0;
  uint32_t span_state_ = 0;
};

}  // namespace

bool preempts() { return HasPreemptSeed<vh::WorldConfig>; }

RunResult run_schedule(const Schedule& schedule, const RunSettings& settings) {
  ScheduleRun run(schedule, settings);
  return run.go();
}

}  // namespace battsim::fuzz
