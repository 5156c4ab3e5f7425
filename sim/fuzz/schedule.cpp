#include "sim/fuzz/schedule.h"

#include <algorithm>
#include <cstdio>

#include "sim/fuzz/event_kinds.h"
#include "sim/fuzz/rng.h"
#include "sim/fuzz/run.h"

namespace battsim::fuzz {

namespace {

template <class... A> std::string format(const char* fmt, A... args) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

Nanos ms(double v) { return static_cast<Nanos>(v) * vh::kNanosPerMilli; }

// The themes' streams, well apart from the processes'.
constexpr uint64_t kThemeSalt = 1000;
Nanos sec(Rng& r, double lo, double hi) { return ms(r.real(lo, hi) * 1000.0); }

// Everything a process needs to add its events.
struct Gen {
  Rng rng;
  Nanos length;
  std::vector<Event>* out;
  void setup(std::string text) { out->push_back({true, 0, kWorldKind, std::move(text)}); }
  void world(Nanos t, std::string text) { add(t, kWorldKind, std::move(text)); }
  void add(Nanos t, std::string kind, std::string text) {
    if (t >= 0 && t < length) out->push_back({false, t, std::move(kind), std::move(text)});
  }
};

// --- The world's processes: each draws from a stream of its own ---

void battery_setup(Gen& g) {
  Rng& r = g.rng;
  if (r.chance(0.3)) g.setup(format("battery capacity %.0f", static_cast<double>(r.between(1000, 1700))));
  g.setup(format("battery soc %.0f%%", static_cast<double>(r.between(3, 100))));
  // A battery near its next ageing step: more than 20 cycles recorded
  // (discharge record of 0x27-0x28 in units of 20 mAh, 1400 mAh per cycle).
  if (r.chance(0.3)) {
    int w = static_cast<int>(r.between(1440, 1520));
    g.setup(format("eeprom 0x27 0x%02X 0x%02X", w >> 8, w & 0xFF));
  }
  if (r.chance(0.5)) g.setup("ac on");
  if (r.chance(0.2)) g.setup("card insert");
}

// A temperature that wanders at up to about a degree a minute around the
// schedule's climate, with a rare jump (the handheld carried into a hot car).
void temperature_walk(Gen& g) {
  Rng& r = g.rng;
  static const double kClimates[][2] = {{15, 35}, {35, 68}, {-15, 12}, {-10, 70}};
  const double* climate = kClimates[r.between(0, 3)];
  double t = r.real(climate[0], climate[1]);
  g.setup(format("temperature %.1f", t));
  for (Nanos now = sec(r, 30, 300); now < g.length; now += sec(r, 30, 300)) {
    double minutes = 2.5;
    if (r.chance(0.03)) {
      t = r.real(-15, 75);
    } else {
      double drift = (t < climate[0] ? 0.4 : t > climate[1] ? -0.4 : 0.0);
      t += (r.real(-0.8, 0.8) + drift) * minutes;
    }
    t = std::clamp(t, -20.0, 80.0);
    g.world(now, format("temperature %.1f", t));
  }
}

void loads(Gen& g) {
  static const int kLoads[] = {0, 20, 60, 150, 300, 500, 800, 1200};
  for (Nanos now = sec(g.rng, 0, 300); now < g.length; now += sec(g.rng, 60, 1200)) {
    g.world(now, format("load %d", g.rng.pick(kLoads)));
  }
}

void external_power(Gen& g) {
  bool on = g.rng.chance(0.5);
  for (Nanos now = sec(g.rng, 60, 3600); now < g.length; now += sec(g.rng, 300, 5400)) {
    on = !on;
    g.world(now, on ? "ac on" : "ac off");
  }
}

void option_pack(Gen& g) {
  Rng& r = g.rng;
  for (Nanos now = sec(r, 300, 3600); now < g.length; now += sec(r, 600, 5400)) {
    switch (r.between(0, 4)) {
      case 0: g.world(now, format("pack type %.0f", static_cast<double>(r.between(1, 4)))); break;
      case 1: g.world(now, "pack none"); break;
      case 2: g.world(now, "pack power on"); break;
      case 3: g.world(now, "pack power off"); break;
      default:
      {
        int b[4];
        for (int& x : b) x = static_cast<int>(r.between(0, 255));
        g.world(now, format("pack status 0x%02X 0x%02X 0x%02X 0x%02X", b[0], b[1], b[2], b[3]));
      }
    }
  }
}

// Cards come and go; some are pulled while their block driver loads.
void cards(Gen& g) {
  Rng& r = g.rng;
  bool in = false;
  for (Nanos now = sec(r, 60, 1800); now < g.length; now += sec(r, 300, 3600)) {
    if (!in && r.chance(0.3)) {
      g.world(now, "card insert");
      g.world(now + sec(r, 0.005, 0.08), "card remove");
      continue;
    }
    in = !in;
    g.world(now, in ? "card insert" : "card remove");
  }
}

// The power button at random moments, inside refreshes and inside client
// calls; every suspend is followed by a wake.
void power_button(Gen& g) {
  Rng& r = g.rng;
  for (Nanos now = sec(r, 60, 1800); now < g.length;) {
    switch (r.between(0, 2)) {
      case 0: g.world(now, "suspend"); break;
      case 1: g.add(now, "suspend-in-refresh", ""); break;
      default:
        g.add(now, "clients", format("%.0f", static_cast<double>(r.between(1, 1000000))));
        g.world(now + sec(r, 0, 0.02), "suspend");
    }
    now += sec(r, 5, 1800);
    g.world(now, "wake");
    now += sec(r, 60, 2400);
  }
}

// Other components of the platform write their fields of the page and ask
// the driver for work.
void page_writers(Gen& g) {
  Rng& r = g.rng;
  for (Nanos now = sec(r, 60, 1200); now < g.length; now += sec(r, 300, 2400)) {
    switch (r.between(0, 5)) {
      case 0: g.world(now, format("page ReserveLevel %.0f", static_cast<double>(r.between(0, 7)))); break;
      case 1: g.world(now, format("page PackEventCode %d", r.pick({0, 3, 4, 7}))); break;
      case 2: g.world(now, format("page WakeSignalRequest %.0f", static_cast<double>(r.between(0, 1)))); break;
      case 3: g.world(now, "page GaugeReloadRequest 1"); break;
      default: g.add(now, "request", format("%d", r.pick({1, 2, 4, 5, 7}))); break;
    }
  }
}

// Client programs: one call at a time as the scenario language has them, and
// bursts from several threads at once with good and bad buffers.
void clients(Gen& g) {
  Rng& r = g.rng;
  for (Nanos now = sec(r, 10, 600); now < g.length; now += sec(r, 30, 900)) {
    switch (r.between(0, 5)) {
      case 0: {
        static const int kCodes[] = {0, 0, 1, 4, 5, 7, 10, 10, 12, 13, 14, 15, 99};
        int code = r.pick(kCodes);
        int byte = static_cast<int>(r.between(0, 255));
        g.world(now, format("ioctl %d %d", code, byte));
        break;
      }
      case 1: g.world(now, "read"); break;
      case 2: g.world(now, format("write %.0f", static_cast<double>(r.between(0, 255)))); break;
      case 3: g.world(now, r.chance(0.5) ? "sdpower on" : "sdpower off"); break;
      default: g.add(now, "clients", format("%.0f", static_cast<double>(r.between(1, 1000000)))); break;
    }
  }
}

// Hardware and system faults at random moments, each undone after a while
// where the hardware would come back.
void faults(Gen& g) {
  Rng& r = g.rng;
  for (Nanos now = sec(r, 120, 3600); now < g.length; now += sec(r, 600, 5400)) {
    Nanos back = now + sec(r, 1, 900);
    switch (r.between(0, 6)) {
      case 0:
        g.world(now, "battery absent");
        g.world(back, "battery present");
        break;
      case 1:
        g.add(now, "monitor-vanish", format("%.0f", static_cast<double>(r.between(0, 40))));
        g.world(back, "battery present");
        break;
      case 2:
        g.add(now, "one-wire-stall", format("%.0f", static_cast<double>(r.between(0, 30))));
        g.add(back, "one-wire-release", "");
        break;
      case 3: {
        static const char* kOps[] = {"create", "open", "set", "query", "delete"};
        std::string op = r.pick(kOps);
        g.add(now, "registry-fail", op + format(" %d", static_cast<int>(r.between(1, 4))));
        break;
      }
      case 4: g.add(now, "wait-fail", "failed"); break;
      case 5: {
        int address = static_cast<int>(r.between(0x20, 0x3F));
        int byte = static_cast<int>(r.between(0, 255));
        g.add(now, "eeprom-damage", format("0x%02X 0x%02X", address, byte));
        break;
      }
      default: g.add(now, "one-wire-stall", "0"), g.add(now + sec(r, 0.001, 0.05), "one-wire-release", ""); break;
    }
  }
}

// Rarely, a kernel service fails while the driver initialises.
void init_faults(Gen& g) {
  if (!g.rng.chance(0.01)) return;
  static const char* kServices[] = {"VirtualAlloc", "VirtualCopy", "InterruptInitialize", "CreateThread"};
  std::string service = g.rng.pick(kServices);
  g.out->push_back({true, 0, "init-fault", service + format(" %d", static_cast<int>(g.rng.between(1, 12)))});
}

// The cell's age and the system's brown-out point, set before the load.
void cell_age(Gen& g) {
  Rng& r = g.rng;
  if (r.chance(0.25)) g.setup(format("battery age %.0f", static_cast<double>(r.between(50, 900))));
  if (r.chance(0.1)) g.setup(format("brownout %.0f", static_cast<double>(r.between(3000, 3300))));
}

// Adapters of every size, a small one too weak for a heavy load (the system
// browns out on it), and the temperature carried slowly somewhere else.
void supply_and_climate(Gen& g) {
  Rng& r = g.rng;
  static const int kAdapters[] = {150, 300, 500, 700, 1000, 1500};
  if (r.chance(0.3)) g.setup(format("adapter %d", r.pick(kAdapters)));
  for (Nanos now = sec(r, 600, 5400); now < g.length; now += sec(r, 1200, 7200)) {
    if (r.chance(0.5)) {
      g.world(now, format("adapter %d", r.pick(kAdapters)));
    } else {
      double to = r.real(-15, 72);
      g.world(now, format("temperature %.1f over %.0fm", to, static_cast<double>(r.between(5, 60))));
    }
  }
}

// 1-Wire resets that never end, for a while.
void reset_hangs(Gen& g) {
  Rng& r = g.rng;
  for (Nanos now = sec(r, 600, 7200); now < g.length; now += sec(r, 1800, 10800)) {
    g.world(now, "fault reset-hang on");
    g.world(now + sec(r, 1, 900), "fault reset-hang off");
  }
}

// --- Themes: a schedule may have some, each drawn from a stream of its
// own; a theme adds a process, or stands in for one of the processes above ---

// The adapter left plugged in for a night and more, unplugged now and then
// for a while, indoors and awake (no sleep, in which the charger would have
// the whole adapter); a small adapter under a steady load that leaves the
// charger little, so that a charge runs past its 8-hour limit.
void long_plug_ins(Gen& g) {
  Rng& r = g.rng;
  g.setup(format("battery soc %.0f%%", static_cast<double>(r.between(3, 40))));
  g.setup("ac on");
  g.setup(format("temperature %.1f", r.real(18, 28)));
  for (Nanos now = sec(r, 600, 3600); now < g.length; now += sec(r, 600, 3600)) {
    g.world(now, format("temperature %.1f", r.real(18, 30)));
  }
  int adapter = r.pick({300, 400, 500});
  g.setup(format("adapter %d", adapter));
  for (Nanos now = 0; now < g.length; now += sec(r, 1800, 4 * 3600)) {
    g.world(now, format("load %.0f", r.real(adapter - 160, adapter - 20)));
  }
  for (Nanos now = sec(r, 8.5 * 3600, 12 * 3600); now < g.length; now += sec(r, 8.5 * 3600, 12 * 3600)) {
    g.world(now, "ac off");
    now += sec(r, 600, 3600);
    g.world(now, "ac on");
  }
}

// The adapter's plug bouncing: off and on again faster than a pass.
void adapter_bounces(Gen& g) {
  Rng& r = g.rng;
  for (Nanos now = sec(r, 60, 3600); now < g.length; now += sec(r, 600, 7200)) {
    bool on = r.chance(0.5);
    int toggles = static_cast<int>(r.between(2, 9));
    Nanos t = now;
    for (int i = 0; i < toggles; ++i) {
      on = !on;
      g.world(t, on ? "ac on" : "ac off");
      t += sec(r, 0.05, 4.0);
    }
  }
}

// Suspend storms (a button pressed again and again), and long sleeps on the
// charger while the handheld warms up.
void suspend_storms(Gen& g) {
  Rng& r = g.rng;
  for (Nanos now = sec(r, 300, 3600); now < g.length; now += sec(r, 1800, 10800)) {
    if (r.chance(0.5)) {
      int presses = static_cast<int>(r.between(3, 15));
      Nanos t = now;
      for (int i = 0; i < presses; ++i) {
        g.world(t, "suspend");
        t += sec(r, 0.5, 20);
        g.world(t, "wake");
        t += sec(r, 0.2, 10);
      }
    } else {
      g.world(now, "ac on");
      g.world(now + sec(r, 1, 30), "suspend");
      g.world(now + sec(r, 60, 600), format("temperature %.1f over %.0fm", r.real(35, 68),
                                             static_cast<double>(r.between(10, 90))));
      g.world(now + sec(r, 3600, 6 * 3600), "wake");
    }
  }
}

// A board whose charger brings its own thermal cut-off.
void charger_thermistor(Gen& g) { g.setup("charger thermistor on"); }

// A board whose 1-Wire master runs from another input clock than the one
// the driver's divisor is for: the bus's timing is off.
void one_wire_clock(Gen& g) {
  static const int kClocksMhz[] = {14, 20, 24, 32, 33, 40};
  g.out->push_back({true, 0, "one-wire-clock", format("%d000000", g.rng.pick(kClocksMhz))});
}

// The option pack swapped for another, of another type and status.
void pack_swaps(Gen& g) {
  Rng& r = g.rng;
  for (Nanos now = sec(r, 120, 1800); now < g.length; now += sec(r, 600, 3600)) {
    g.world(now, "pack none");
    Nanos t = now + sec(r, 0.5, 60);
    g.world(t, format("pack type %.0f", static_cast<double>(r.between(1, 4))));
    g.world(t, format("pack status 0x%02X 0x%02X 0x%02X 0x%02X", static_cast<int>(r.between(0, 255)),
                      static_cast<int>(r.between(0, 255)), static_cast<int>(r.between(0, 255)),
                      static_cast<int>(r.between(0, 255))));
    if (r.chance(0.5)) g.world(t, r.chance(0.5) ? "pack power on" : "pack power off");
  }
}

// A cell run down to its empty point and past it (asleep, it goes on
// self-discharging into the deep-discharged range), on the battery alone for hours
// before the adapter comes; it stands in for the adapter's usual coming and
// going.
void deep_discharge(Gen& g) {
  Rng& r = g.rng;
  g.setup(format("battery soc %.0f%%", static_cast<double>(r.between(1, 6))));
  for (Nanos now = sec(r, 2 * 3600, 6 * 3600); now < g.length; now += sec(r, 4 * 3600, 10 * 3600)) {
    g.world(now, "ac on");
    g.world(now + sec(r, 1800, 5 * 3600), "ac off");
  }
}

// Another component writing ReserveLevel far beyond its range.
void reserve_beyond_range(Gen& g) {
  Rng& r = g.rng;
  for (Nanos now = sec(r, 60, 3600); now < g.length; now += sec(r, 1800, 7200)) {
    g.world(now, format("page ReserveLevel %.0f", static_cast<double>(r.pick({6, 7, 16, 100, 200, 255}))));
  }
}

using Process = void (*)(Gen&);
// In a fixed order: a new process goes at the end, so that the schedules of
// the ones before it stay what they were.
const Process kProcesses[] = {battery_setup, temperature_walk, loads,   external_power, option_pack, cards,
                              power_button,  page_writers,     clients, faults,         init_faults,
                              cell_age,      supply_and_climate, reset_hangs};

struct Theme {
  double chance;
  Process process;
  Process replaces[5];  // processes of kProcesses it stands in for
};
// In a fixed order too; each draws from a stream of its own, apart from the
// processes', so that a schedule without themes is what it always was.
const Theme kThemes[] = {
    {0.12, long_plug_ins, {external_power, loads, temperature_walk, supply_and_climate, power_button}},
    {0.10, adapter_bounces, {}},
    {0.10, suspend_storms, {}},
    {0.15, charger_thermistor, {}},
    {0.03, one_wire_clock, {}},
    {0.08, pack_swaps, {}},
    {0.06, deep_discharge, {external_power}},
    {0.06, reserve_beyond_range, {}},
};

}  // namespace

void sort_events(std::vector<Event>& events) {
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.setup != b.setup) return a.setup;
    return !a.setup && a.at < b.at;
  });
}

Schedule generate_schedule(uint64_t seed, double hours) {
  Schedule s;
  s.seed = seed;
  s.length = static_cast<Nanos>(hours * 3600.0 * 1000.0) * vh::kNanosPerMilli;
  Rng root(seed);
  Rng themes = root.fork(kThemeSalt);
  std::vector<const Theme*> chosen;
  for (const Theme& t : kThemes) {
    if (themes.chance(t.chance)) chosen.push_back(&t);
  }
  auto replaced = [&](Process p) {
    for (const Theme* t : chosen) {
      if (std::find(std::begin(t->replaces), std::end(t->replaces), p) != std::end(t->replaces)) return true;
    }
    return false;
  };
  uint64_t salt = 0;
  for (Process p : kProcesses) {
    Gen g{root.fork(salt++), s.length, &s.events};
    if (!replaced(p)) p(g);
  }
  for (size_t i = 0; i < chosen.size(); ++i) {
    Gen g{root.fork(kThemeSalt + 1 + static_cast<uint64_t>(chosen[i] - kThemes)), s.length, &s.events};
    chosen[i]->process(g);
  }
  sort_events(s.events);
  return s;
}

std::string scenario_time(Nanos t) {
  int64_t total = t / vh::kNanosPerMilli;
  int64_t h = total / 3600000, m = total / 60000 % 60, sec = total / 1000 % 60, milli = total % 1000;
  std::string out;
  char buf[32];
  if (h) std::snprintf(buf, sizeof buf, "%lldh", static_cast<long long>(h)), out += buf;
  if (m) std::snprintf(buf, sizeof buf, "%lldm", static_cast<long long>(m)), out += buf;
  if (sec) std::snprintf(buf, sizeof buf, "%llds", static_cast<long long>(sec)), out += buf;
  if (milli || out.empty()) std::snprintf(buf, sizeof buf, "%lldms", static_cast<long long>(milli)), out += buf;
  return out;
}

std::string schedule_text(const Schedule& s, std::vector<std::string>* dropped) {
  std::string body, left_out;
  size_t n_dropped = 0;
  for (const Event& e : s.events) {
    std::string when = e.setup ? "" : "at " + scenario_time(e.at) + " ";
    std::string words = scenario_words(e);
    if (!words.empty()) {
      body += when + words + "\n";
      continue;
    }
    std::string what = when + e.kind + (e.text.empty() ? "" : " " + e.text);
    body += "# " + what + "\n";
    left_out += "#   " + what + "\n";
    ++n_dropped;
    if (dropped) dropped->push_back(what);
  }
  // The campaign wakes a sleeping system at the end and gives the clients
  // and the monitor thread a minute to finish what they started.
  body += "at " + scenario_time(s.length) + " wake\n";
  body += "at " + scenario_time(s.length + kSettle) + " end\n";

  std::string seed = std::to_string(s.seed);
  char hours[32];
  std::snprintf(hours, sizeof hours, "%g", static_cast<double>(s.length) / 3.6e12);
  std::string out = "# The schedule of battsim fuzz --seed " + seed + " --hours " + hours + " as a scenario.\n";
  out += "# Run as: battsim --seed " + seed + (preempts() ? " --preempt " + seed : "") + " FILE.scn\n";
  if (n_dropped == 0) {
    out += "# It replays the campaign's run: the same monitor passes. Its checks are the client calls' and\n"
           "# the bursts' returns and the bursts' status queries; the other invariants only battsim fuzz judges.\n";
  } else {
    out += "# THIS RUN DIFFERS FROM THE CAMPAIGN'S: the scenario language cannot say " + std::to_string(n_dropped) +
           (n_dropped == 1 ? " event" : " events") + ",\n";
    out += "# left out (kept below as comments in their place):\n" + left_out;
  }
  return out + body;
}

}  // namespace battsim::fuzz
