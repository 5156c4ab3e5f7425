#include "sim/fuzz/invariants.h"
#include "sim/fuzz/foreign_bits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>

#include "driver/driver_state.h"
#include "platform/page_fields.h"

namespace battsim::fuzz {

namespace {

constexpr Nanos kChargerGrace = vh::seconds(60);
// The temperature's spike filter takes a jump beyond its window once this
// many samples in a row agree on it.
constexpr int kFilterConfirms = 3;
// The gauge poll switches the charger off at the 97th failed measurement in
// a row (a count of 5 per failure above 480), about 8 minutes of passes.
constexpr uint64_t kGaugeCutoffPasses = 97;
constexpr Nanos kGaugeCutoff = vh::seconds(485);
constexpr Nanos kRequestServed = vh::seconds(30);
constexpr Nanos kPassGap = vh::seconds(30);
constexpr Nanos kClientLimit = vh::seconds(120);
constexpr uint32_t kEventFlags = 0x3D3, kRequestBits = 0x07;

template <class... A> std::string text(const char* fmt, A... args) {
  char buf[240];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

int32_t field(Context& c, std::string_view name) {
  auto f = vh::find_page_field(name);
  uint32_t raw = c.hh.page_field(f->offset, f->width);
  return f->width == 1 ? static_cast<int32_t>(raw) : static_cast<int32_t>(raw);
}

bool charger_line(Context& c) { return c.hh.gpio().level(vh::Charger::kEnablePin); }

// Time for which a condition has held without a break, counting only awake
// time; the state of each interval is the one seen at its start.
class AwakeSpan {
 public:
  void restart() { *this = AwakeSpan(); }
  Nanos update(Context& c, bool holds) {
    Nanos now = c.hh.now();
    if (held_ && last_awake_ && started_) span_ += now - last_;
    if (!holds) span_ = 0;
    held_ = holds;
    last_awake_ = c.awake();
    last_ = now;
    started_ = true;
    return span_;
  }

 private:
  bool started_ = false, held_ = false, last_awake_ = false;
  Nanos last_ = 0, span_ = 0;
};

class PercentRange : public Invariant {
 public:
  const char* name() const override { return "percent-range"; }
  void after_pass(Context& c) override {
    ++c.checks;
    if (c.pass_evaluated) ++judged;
    int32_t p = field(c, "BatteryPercent");
    if (p < 0) c.violate(name(), text("BatteryPercent %d", p), "expect BatteryPercent >= 0");
    if (p > 100) c.violate(name(), text("BatteryPercent %d", p), "expect BatteryPercent <= 100");
  }
};

// Every published field within what its reading can give, and the voltage
// that of the register just read.
class PublishedFields : public Invariant {
 public:
  const char* name() const override { return "published-fields"; }
  void after_pass(Context& c) override {
    struct Range {
      const char* field;
      int32_t lo, hi;
    };
    static const Range kRanges[] = {
        {"BatteryVoltage", 0, 4992},        {"BatteryTemperature", -1280, 1279}, {"BatteryCurrent", 0, 0},
        {"AcOnline", 0, 1},                 {"ChargerEnabled", 0, 1},            {"FullChargeDetected", 0, 1},
        {"OverTemperature", 0, 1},          {"BatteryAboveCritical", 0, 1},      {"BatteryDischarging", 0, 1},
        {"CriticalShutdown", 0, 1},         {"BatteryLearnMode", 0, 0},          {"BatteryEmptyCapacity", 0, 1 << 20},
        {"WirelessBatteryOk", 0, 1},        {"SdDeviceActive", 0, 1},
    };
    for (const Range& r : kRanges) {
      ++c.checks;
      int32_t v = field(c, r.field);
      int32_t hi = r.hi;
      // The current register's full scale (4096 units of 15.625 uV) across
      // the sense resistor the EEPROM names, in 0.25 mOhm units: the value
      // loaded with the parameters, or the shadow's byte the measurement reads.
      if (std::string_view(r.field) == "BatteryCurrent") {
        int32_t shadow = c.hh.battery_monitor().shadow(0x34);
        int32_t scale = std::min(field(c, "BatterySenseScale"), shadow == 0 ? 100 : shadow);
        hi = 256000 / std::max(1, scale) + 1;
      }
      if (reported_.count(r.field)) continue;
      if (v < r.lo) c.violate(name(), text("%s %d below %d", r.field, v, r.lo), text("expect %s >= %d", r.field, r.lo));
      if (v > hi) c.violate(name(), text("%s %d above %d", r.field, v, hi), text("expect %s <= %d", r.field, hi));
      if (v < r.lo || v > hi) reported_.insert(r.field);
    }
    // The voltage is published unfiltered from the register pair that the
    // pass's full measurement read put on the bus: a new value is exactly one
    // of the readings since the last pass (a pass whose measurement failed
    // after the read publishes nothing, and the old value stays).
    int32_t v = field(c, "BatteryVoltage");
    bool undisturbed = c.hh.suspend_count() == suspends_seen_;
    suspends_seen_ = c.hh.suspend_count();
    if (undisturbed && v != published_) {
      ++c.checks;
      ++judged;
      const auto& r = c.measured_voltages;
      if (std::find(r.begin(), r.end(), v) == r.end()) {
        c.violate(name(), r.empty() ? text("BatteryVoltage %d published in a pass with no measurement", v)
                                    : text("BatteryVoltage %d published in a pass whose measurement read %d mV", v,
                                           r.back()));
      }
    }
    published_ = v;
    c.measured_voltages.clear();
  }
  void at_boot(Context& c) override {
    published_ = field(c, "BatteryVoltage");
    c.measured_voltages.clear();
  }

 private:
  uint64_t suspends_seen_ = 0;
  int32_t published_ = 0;
  std::set<std::string_view> reported_;
};

// The charger off within a minute of the gauge reading the cell outside
// 0-60 degC often enough for the spike filter to take a jump (three samples);
// what the driver never read (a gauge that stopped answering) is the stale
// gauge's cut-off to answer for. Readings, not the cell's own temperature:
// within a converter unit or two of a limit the reading may fall inside.
class ChargerCellTemperature : public Invariant {
 public:
  const char* name() const override { return "charger-hot-cold"; }
  void at_point(Context& c) override {
    ++c.checks;
    double t = c.hh.cell().temperature_c();
    bool holds = charger_line(c) && c.out_of_range_readings >= kFilterConfirms;
    if (holds && !held_) ++judged;  // a spell of the charger on over readings outside the range
    held_ = holds;
    Nanos span = span_.update(c, holds);
    if (span > kChargerGrace && !reported_) {
      reported_ = true;
      c.violate(name(), text("charger line high for %.0f s of awake time with the cell at %.1f degC",
                             static_cast<double>(span) / 1e9, t),
                "expect gpio65 == 0");
    }
  }
  void at_boot(Context&) override { span_.restart(); }

 private:
  AwakeSpan span_;
  bool reported_ = false;
  bool held_ = false;
};

class ChargerGaugeStale : public Invariant {
 public:
  const char* name() const override { return "charger-gauge-stale"; }
  // A reading the driver could not evaluate (implausible) leaves it as
  // blind as none.
  void after_pass(Context& c) override {
    if (c.awake_at_last_evaluation == c.awake_time) passes_at_measurement_ = c.passes;
    if (charger_line(c)) ++judged;
  }
  // A fresh driver counts its failed measurements from nothing.
  void at_boot(Context& c) override { passes_at_measurement_ = c.passes; }
  void at_point(Context& c) override {
    ++c.checks;
    // A pass under way with a fresh reading is still deciding on it.
    if (c.measurements != c.measurements_at_last_pass) return;
    Nanos stale = c.awake_time - c.awake_at_last_evaluation;
    uint64_t passes = c.passes - passes_at_measurement_;
    if (charger_line(c) && stale > kGaugeCutoff + kChargerGrace && passes > kGaugeCutoffPasses + 12 && !reported_) {
      reported_ = true;
      c.violate(name(),
                text("charger line high with no evaluated reading for %.0f s of awake time (%llu passes)",
                     static_cast<double>(stale) / 1e9, static_cast<unsigned long long>(passes)),
                "expect gpio65 == 0");
    }
  }

 private:
  uint64_t passes_at_measurement_ = 0;
  bool reported_ = false;
};

class EepromIntended : public Invariant {
 public:
  const char* name() const override { return "eeprom-intended"; }
  // The total the driver means to record, as soon as it has it: a pass that
  // stores the record but publishes nothing (its supervision skipped) leaves
  // the page behind the record.
  void at_point(Context& c) override {
    if (g_Driver.LifetimeDischarge == seen_) return;
    seen_ = g_Driver.LifetimeDischarge;
    c.oracle.published(seen_);
  }
  void after_pass(Context& c) override { check(c); }
  void at_end(Context& c) override { check(c); }

 private:
  void check(Context& c) {
    if (reported_) return;
    ++c.checks;
    c.oracle.published(field(c, "BatteryLifetimeDischarge"));
    EepromOracle::Image image;
    for (int i = 0; i < 32; ++i) image[i] = c.hh.battery_monitor().eeprom(static_cast<uint8_t>(0x20 + i));
    if (image != last_) ++judged;
    last_ = image;
    if (auto wrong = c.oracle.check(image)) {
      reported_ = true;
      c.violate(name(), *wrong);
    }
  }
  bool reported_ = false;
  int32_t seen_ = -1;
  EepromOracle::Image last_{};
};

// A work request in EventFlags (card check, refresh, pack event) stays until
// another component clears it; the world here never does, so a request bit
// that goes from set to clear was lost to a read-modify-write that raced it.
class RequestsKept : public Invariant {
 public:
  const char* name() const override { return "event-flags-kept"; }
  void at_point(Context& c) override {
    ++c.checks;
    uint8_t flags = c.hh.page_byte(kEventFlags) & kRequestBits;
    if (flags & ~last_) ++judged;  // a request newly made
    uint8_t lost = last_ & static_cast<uint8_t>(~flags);
    if (lost && !reported_) {
      reported_ = true;
      c.violate(name(), text("EventFlags request bits 0x%02X cleared, by no one who may clear them", lost));
    }
    last_ = flags;
  }
  // The page lost its content with the power: requests made before are gone.
  void at_boot(Context& c) override { last_ = c.hh.page_byte(kEventFlags) & kRequestBits; }

 private:
  uint8_t last_ = 0;
  bool reported_ = false;
};

// A card that left is followed by the block driver's unload: the card check
// it asked for was not lost.
class CardFollowed : public Invariant {
 public:
  const char* name() const override { return "card-check-served"; }
  void at_point(Context& c) override {
    ++c.checks;
    bool holds = !c.hh.card_present() && c.hh.sd_driver_loaded();
    if (holds && !held_) ++judged;
    held_ = holds;
    Nanos span = span_.update(c, holds);
    if (span > kRequestServed && !reported_) {
      reported_ = true;
      c.violate(name(), text("the SD block driver still loaded %.0f s of awake time after the card left",
                             static_cast<double>(span) / 1e9),
                "expect sd.loaded == 0");
    }
  }
  void at_boot(Context&) override { span_.restart(); }

 private:
  AwakeSpan span_;
  bool reported_ = false;
  bool held_ = false;
};

class MonitorPasses : public Invariant {
 public:
  const char* name() const override { return "monitor-passes"; }
  void after_pass(Context&) override { ++judged; }
  void at_point(Context& c) override {
    ++c.checks;
    Nanos gap = c.awake_time - c.awake_at_last_pass;
    // A fresh driver whose SPI_Init failed at a boot has no thread to pass.
    bool started = c.hh.power().driver_attached();
    if (c.driver_running && started && gap > kPassGap && !reported_) {
      reported_ = true;
      c.violate(name(), text("no monitor pass for %.0f s of awake time", static_cast<double>(gap) / 1e9));
    }
  }

 private:
  bool reported_ = false;
};

class ClientsReturn : public Invariant {
 public:
  const char* name() const override { return "client-returns"; }
  void at_point(Context& c) override { check(c, kClientLimit); }
  void at_end(Context& c) override {
    check(c, kClientLimit);
    check(c, 0);
  }

 private:
  void check(Context& c, Nanos limit) {
    if (limit == 0) {
      for (const AsyncClient& a : c.clients) judged += (c.hh.brownouts() == a.brownouts_at_start && *a.done) ? 1 : 0;
      return;
    }
    for (const AsyncClient& a : c.clients) {
      ++c.checks;
      // A loss of power ends a call's thread: the call failed, it did not hang.
      if (c.hh.brownouts() != a.brownouts_at_start) continue;
      if (!*a.done && c.awake_time - a.awake_at_start >= limit && !reported_) {
        reported_ = true;
        c.violate(name(), text("%s has not returned after %.0f s of awake time", a.what.c_str(),
                               static_cast<double>(c.awake_time - a.awake_at_start) / 1e9));
      }
    }
  }
  bool reported_ = false;
};

class NoLeaks : public Invariant {
 public:
  const char* name() const override { return "no-leaked-handles"; }
  void at_end(Context& c) override {
    // A client frozen by a suspend that never ended holds what it opened.
    // Nor can a boot's fresh driver that never passed be counted.
    if (!c.driver_running || !c.awake() || c.baseline_due) return;
    for (const AsyncClient& a : c.clients) {
      if (!*a.done) return;
    }
    c.checks += 3;
    ++judged;
    auto& k = c.hh.kernel();
    size_t reg = k.registry.open_handle_count();
    if (reg > c.registry_handles_at_load) {
      c.violate(name(), text("%zu registry keys open, %zu after the load", reg, c.registry_handles_at_load));
    }
    // The driver keeps one handle on each of its named events for good and
    // closes those it opens inside an operation.
    size_t kernel = k.objects.open_handle_count();
    size_t event_handles = 0;
    std::string grown;
    for (const vh::Event* e : k.objects.named_events()) {
      event_handles += static_cast<size_t>(e->open_handles);
      auto it = c.event_handles_at_load.find(e->name);
      int allowed = std::max(1, it == c.event_handles_at_load.end() ? 0 : it->second);
      if (e->name == u"BATTINT") allowed += static_cast<int>(c.world_handles);
      if (e->open_handles > allowed) {
        grown += (grown.empty() ? "" : ", ") + std::string(e->name.begin(), e->name.end()) + " " +
                 std::to_string(e->open_handles);
      }
    }
    if (!grown.empty()) c.violate(name(), "handles left open on events: " + grown);
    size_t others_at_load = c.kernel_handles_at_load;
    for (const auto& [n, count] : c.event_handles_at_load) others_at_load -= static_cast<size_t>(count);
    if (kernel - event_handles > others_at_load) {
      c.violate(name(), text("%zu handles on threads and unnamed events open, %zu after the load", kernel - event_handles,
                             others_at_load));
    }
    size_t threads = k.sched.live_threads().size();
    if (threads > c.threads_at_load) {
      c.violate(name(), text("%zu threads alive, %zu after the load", threads, c.threads_at_load));
    }
  }
};

// Once the platform models brown-outs: none may come while the driver had
// long known the battery to be at its empty point (the charge it published
// at or under the empty threshold, or two passes in a row under 3.2 V) and
// left it so: on battery power it owes the suspend for critical charge; on
// external power (or a pack that charges at the empty point) a charge, or
// else that suspend. (BatteryAboveCritical 0 is a warning for other
// components at a higher threshold: under it the driver goes on running.)
template <class H> concept ReportsBrownouts = requires(H& h) {
  { h.brownouts() } -> std::convertible_to<uint64_t>;
};

template <class H> class BrownoutAfterCritical : public Invariant {
 public:
  const char* name() const override { return "brownout-after-critical"; }
  // Only a pass whose gauge poll succeeded goes on to the supervision: what
  // the driver has not evaluated (the adapter gone while the gauge is blind,
  // a reading published by a poll whose record write-back failed) it cannot
  // act on.
  void after_pass(Context& c) override {
    if (!c.pass_evaluated) return;
    bool measured = c.measurements > measurements_at_boot_;
    int32_t mv = field(c, "BatteryVoltage");
    low_passes_ = measured && mv > 0 && mv < kEmptyMv ? low_passes_ + 1 : 0;
    edge_passes_ = measured && mv > 0 && mv < kEdgeMv ? edge_passes_ + 1 : 0;
    bool on_battery = !c.hh.external_power() &&
                      !(field(c, "PackSupplyActive") != 0 && field(c, "OptionPackType") == kPackChargesAtEmpty);
    // The voltage's empty point as the driver takes it: a sag that lasts
    // (under 3.2 V for ten passes), or one deep enough to be the edge of a
    // brown-out (under 3.1 V for two); a short burst under load is neither.
    bool at_empty = field(c, "RemainingCharge") <= field(c, "BatteryEmptyThreshold") ||
                    low_passes_ >= kLowPasses || edge_passes_ >= kEdgePasses;
    empty_ = measured && at_empty && (on_battery || !charger_line(c));
    if (empty_) ++judged;
  }
  void at_point(Context& c) override {
    ++c.checks;
    // A suspend is what the driver owes: after the wake only a fresh reading
    // of the empty point asks for the next one.
    if (c.hh.suspend_count() != suspends_seen_) {
      suspends_seen_ = c.hh.suspend_count();
      span_.restart();
      empty_ = false;
      low_passes_ = edge_passes_ = 0;
    }
    critical_ = span_.update(c, c.driver_running && empty_);
  }
  // The last look before the loss saw the page as the driver left it.
  void at_power_loss(Context& c) override {
    ++c.checks;
    if (critical_ > kChargerGrace && !reported_) {
      reported_ = true;
      c.violate(name(), text("a brown-out %.0f s of awake time after the driver published the empty point",
                             static_cast<double>(critical_) / 1e9));
    }
  }
  // The fresh page says nothing of the charge until the driver's first pass.
  void at_boot(Context& c) override {
    span_.restart();
    critical_ = 0;
    empty_ = false;
    low_passes_ = edge_passes_ = 0;
    measurements_at_boot_ = c.measurements;
  }

 private:
  static constexpr int32_t kEmptyMv = 3200, kEdgeMv = 3100, kPackChargesAtEmpty = 3;
  static constexpr int kLowPasses = 10, kEdgePasses = 2;
  AwakeSpan span_;
  Nanos critical_ = 0;
  bool empty_ = false;
  int low_passes_ = 0, edge_passes_ = 0;
  uint64_t measurements_at_boot_ = 0, suspends_seen_ = 0;
  bool reported_ = false;
};

// A full charge is declared only of a cell that is full, or that the charger
// has finished (an aged or cold cell reaches the charger's termination
// current short of its full charge). A charger that the driver switched off,
// or that its own thermistor holds, reports "not charging" as a finished one
// does, and is neither.
class FullChargeTrue : public Invariant {
 public:
  const char* name() const override { return "full-charge-true"; }
  void after_pass(Context& c) override {
    bool full = field(c, "FullChargeDetected") == 1;
    if (full && !full_) {
      ++judged;
      ++c.checks;
      double soc = c.hh.cell().soc_percent();
      bool finished = c.hh.charger().phase() == vh::Charger::Phase::Done;
      if (soc < kFullAtLeast && !finished && !reported_) {
        reported_ = true;
        c.violate(name(), text("a full charge declared with the cell at %.1f %%", soc), "expect FullChargeDetected == 0");
      }
    }
    full_ = full;
  }
  void at_boot(Context&) override { full_ = false; }

 private:
  static constexpr double kFullAtLeast = 95.0;
  bool full_ = false, reported_ = false;
};

// What the driver publishes about external power follows it, whether or not
// the gauge answers: within a minute of awake time.
class AcOnlineTrue : public Invariant {
 public:
  const char* name() const override { return "ac-online-true"; }
  void at_point(Context& c) override {
    ++c.checks;
    bool ac = c.hh.external_power();
    if (ac != ac_) ++judged;
    ac_ = ac;
    bool started = c.driver_running && c.hh.power().driver_attached() && !c.baseline_due;
    bool wrong = started && (field(c, "AcOnline") != 0) != ac;
    Nanos span = span_.update(c, wrong);
    if (span > kChargerGrace && !reported_) {
      reported_ = true;
      c.violate(name(), text("AcOnline %d for %.0f s of awake time with external power %s", field(c, "AcOnline"),
                             static_cast<double>(span) / 1e9, ac ? "in" : "out"),
                ac ? "expect AcOnline == 1" : "expect AcOnline == 0");
    }
  }
  void at_boot(Context&) override { span_.restart(); }

 private:
  AwakeSpan span_;
  bool ac_ = false, reported_ = false;
};

// The charge LED shows "charging" (fast or slow blink) only while a source
// that charges is there: external power, or a pack of type 2 or 3 that
// supplies power.
class ChargeLedTrue : public Invariant {
 public:
  const char* name() const override { return "charge-led-true"; }
  void after_pass(Context& c) override {
    std::string led = c.hh.kernel().leds.observable(1);
    int32_t type = field(c, "OptionPackType");
    bool source = c.hh.external_power() || (field(c, "PackPowerOnline") != 0 && (type == 2 || type == 3));
    bool charging_shown = led == "fast" || led == "slow";
    if (charging_shown) ++judged;
    ++c.checks;
    Nanos span = span_.update(c, charging_shown && !source);
    if (span > kChargerGrace && !reported_) {
      reported_ = true;
      c.violate(name(), text("LED 1 shows charging (%s) for %.0f s of awake time with no source to charge from",
                             led.c_str(), static_cast<double>(span) / 1e9),
                "expect led1 == off");
    }
  }
  void at_boot(Context&) override { span_.restart(); }

 private:
  AwakeSpan span_;
  bool reported_ = false;
};

// Readings far outside -10-70 degC, evaluated often enough for the spike
// filter to take them, put the system to sleep within a minute of awake time.
class HeatColdSuspend : public Invariant {
 public:
  const char* name() const override { return "heat-cold-suspend"; }
  void at_point(Context& c) override {
    ++c.checks;
    // A spell that ends in the suspend it asks for counts as judged too.
    bool holds = c.driver_running && c.suspend_range_readings >= kFilterConfirms;
    if (holds && !held_) ++judged;
    held_ = holds;
    if (c.hh.suspend_count() != suspends_seen_) {
      suspends_seen_ = c.hh.suspend_count();
      span_.restart();
      c.suspend_range_readings = 0;
      held_ = holds = false;
    }
    Nanos span = span_.update(c, holds);
    if (span > kChargerGrace && !reported_) {
      reported_ = true;
      c.violate(name(), text("no suspend %.0f s of awake time after readings of the cell at %.1f degC",
                             static_cast<double>(span) / 1e9, c.hh.cell().temperature_c()),
                "expect suspends >= 1");
    }
  }
  void at_boot(Context&) override { span_.restart(); }

 private:
  AwakeSpan span_;
  uint64_t suspends_seen_ = 0;
  bool held_ = false, reported_ = false;
};

// A status query that reports success returns the status the pack holds
// (the clients compare, event_kinds.cpp); here only its count is kept.
class PackStatusRight : public Invariant {
 public:
  const char* name() const override { return "pack-status-right"; }
  void at_end(Context& c) override { judged = c.pack_results_checked; }
};

template <class H> void add_brownout_check(std::vector<std::unique_ptr<Invariant>>& out) {
  if constexpr (ReportsBrownouts<H>) out.push_back(std::make_unique<BrownoutAfterCritical<H>>());
  (void)out;
}

}  // namespace

std::vector<std::unique_ptr<Invariant>> make_invariants() {
  std::vector<std::unique_ptr<Invariant>> out;
  out.push_back(std::make_unique<PercentRange>());
  out.push_back(std::make_unique<PublishedFields>());
  out.push_back(std::make_unique<ChargerCellTemperature>());
  out.push_back(std::make_unique<ChargerGaugeStale>());
  out.push_back(std::make_unique<EepromIntended>());
  out.push_back(std::make_unique<RequestsKept>());
  out.push_back(std::make_unique<CardFollowed>());
  out.push_back(std::make_unique<MonitorPasses>());
  out.push_back(std::make_unique<ClientsReturn>());
  out.push_back(std::make_unique<NoLeaks>());
  out.push_back(make_foreign_bits());
  add_brownout_check<vh::Handheld>(out);
  out.push_back(std::make_unique<FullChargeTrue>());
  out.push_back(std::make_unique<AcOnlineTrue>());
  out.push_back(std::make_unique<ChargeLedTrue>());
  out.push_back(std::make_unique<HeatColdSuspend>());
  out.push_back(std::make_unique<PackStatusRight>());
  return out;
}

std::vector<std::string> invariant_names() {
  std::vector<std::string> names;
  for (const auto& i : make_invariants()) names.push_back(i->name());
  names.push_back("crash");
  return names;
}

}  // namespace battsim::fuzz
