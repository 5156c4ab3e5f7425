// The World adapter: every world statement, client call and observable of the
// scenario language mapped onto the virtual handheld. What the handheld of this
// build cannot do yet is found before a run starts (missing()), so a scenario
// that needs it is refused as a whole rather than run halfway.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/handheld.h"
#include "sim/client_burst.h"
#include "sim/observables.h"
#include "sim/scenario.h"

namespace battsim {

// The results of the last client call of each kind.
struct ClientResults {
  int32_t ioctl_result = 0;
  uint32_t ioctl_error = 0;
  int32_t ioctl_returned = -1;
  uint8_t ioctl_out[4] = {0, 0, 0, 0};
  int32_t read_result = 0;
  uint8_t read_byte = 0;
  int32_t write_result = 0;
};

class World {
 public:
  // The handheld's configuration for a run with this seed.
  static vh::WorldConfig make_config(uint64_t seed);

  // Why this build cannot do the statement or read the observable; nullopt
  // when it can.
  static std::optional<std::string> missing(const Statement& s);
  static std::optional<std::string> missing(const Observable& o);

  explicit World(vh::Handheld& hh) : hh_(hh) {}

  // Applies a world statement or runs a client call to completion (throws
  // std::runtime_error when a call does not return within its limit).
  void apply(const Statement& s);
  // Marks the start of the run (counters that count "since the run began").
  void start_run();

  double read(const Observable& o);

  // The columns of a sample, each resolved once into what to look at, so
  // that a row (taken at every monitor pass) costs a switch per column: the
  // shared page's fields, most of a row, straight from the page's bytes
  // (little-endian, as the processor stores them); a column this build
  // cannot observe as NaN; the rest through read(). The plan points into
  // `columns` and into this World's handheld, which must outlive it.
  struct Column {
    enum class How : uint8_t { PageByte, PageInt32, Unavailable, Read };
    How how = How::Read;
    const uint8_t* field = nullptr;  // a page field's first byte
    const Observable* observable = nullptr;
  };
  std::vector<Column> plan(const std::vector<Observable>& columns) const;
  // Reads every column of `plan`, in order, into `out` (one value each).
  void read_row(const std::vector<Column>& plan, double* out);
  // A value as messages and the trace show it: LED words, integers without
  // a fraction, decimals with three places.
  static std::string show(const Observable& o, double v);
  // The same text written at `p` (a trace writes one at every column of
  // every row): at most kShownMax characters, no terminating zero; returns
  // the end of the text.
  static constexpr size_t kShownMax = 39;
  static char* write_shown(char* p, const Observable& o, double v);
  // A number with three decimal places, as printf's %.3f writes it (at most
  // kShownMax characters).
  static char* write_decimal(char* p, double v);

  // Drops the handheld's record of every LED setting: tests read it, a run
  // never does, and the driver sets the charge LED on every pass, so kept
  // for a month it would grow with device time.
  void forget_records();

  // `if awake` / `if powered`: whether the statement's condition holds now.
  bool holds(Condition c) const;
  // What `clients` started and observe_point has still to judge. A burst is
  // held to what its programs see: each thread returns within 10 minutes of
  // awake time (a loss of power ends it: failed, not hung), and a status
  // query that reports success returns the status of the pack attached
  // through the call. A caller that judges the
  // status queries itself sets status_query_watch before the statement.
  struct Burst {
    BurstThread thread;
    const Statement* s = nullptr;
    Nanos awake_at_start = 0;
    uint64_t brownouts_at_start = 0;
    bool reported = false;
  };
  const std::vector<Burst>& bursts() const { return bursts_; }
  StatusQueryWatch status_query_watch;
  // At every scheduling point of the run: counts awake time and judges the
  // bursts. What failed since the last call, by statement.
  void observe_point();
  struct Failure {
    const Statement* s;
    std::string what;
  };
  std::vector<Failure> take_failures() { return std::exchange(failures_, {}); }
  // Awake device time since the run's start (powered, not asleep).
  Nanos awake_time();
  // The world's own handle on "BATTINT", taken at its first `request`; 0 before.
  uint32_t request_handle() const { return battint_handle_; }

  // `suspend during refresh` presses the power button at the first whole
  // millisecond of device time since the run's start, within 10 s, at which
  // a refresh is under way on an awake system. While one waits, a run stops
  // at every such millisecond (next_look) and lets the world look (look).
  static constexpr Nanos kRefreshWatch = vh::seconds(10);
  bool watching() const { return !refresh_watches_.empty(); }
  Nanos next_look() const;
  // True when it pressed the button.
  bool look();
  // A refresh under way (EventFlags' bit 4), on an awake system not about to
  // sleep: the moment such a press waits for.
  bool refresh_under_way() const;

  bool can_observe_suspend() const { return !missing(Observable::of(ObsKind::Suspended)).has_value(); }
  bool suspended();
  const ClientResults& last_results() const { return results_; }

 private:
  void client_call(const Statement& s);
  void conditional_call(const Statement& s);
  void request(const Statement& s);
  void kernel_fault(const Statement& s);
  void note_user_suspend();
  double suspend_forced();

  vh::Handheld& hh_;
  ClientResults results_;
  uint64_t eeprom_copies_at_start_ = 0;
  StatusQueryWatch status_check(const Statement& s);
  std::vector<Burst> bursts_;
  std::vector<Failure> failures_;
  Nanos awake_ = 0, awake_counted_to_ = 0;
  bool was_awake_ = true;
  std::vector<Nanos> refresh_watches_;  // until when each waits (device time)
  Nanos run_start_ = 0;
  uint32_t battint_handle_ = 0;
  Nanos user_suspend_at_ = -1;  // the world's last press of the power button that put the system to sleep
};

}  // namespace battsim
