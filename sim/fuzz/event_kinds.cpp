#include "sim/fuzz/event_kinds.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

#include "driver/battmgr.h"
#include "sim/parser.h"

namespace battsim::fuzz {

namespace {

// A statement of the scenario language, read once.
const Statement& parsed(bool setup, const std::string& text) {
  static std::map<std::pair<bool, std::string>, Statement> cache;
  auto key = std::make_pair(setup, text);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  ParseResult r = parse_scenario(setup ? text : "at 0 " + text, "fuzz");
  if (!r.ok() || (setup ? r.scenario.setup.size() : r.scenario.timeline.size()) != 1) {
    throw std::logic_error("the schedule has a statement the scenario language does not read: " + text);
  }
  return cache.emplace(key, setup ? r.scenario.setup[0] : r.scenario.timeline[0]).first->second;
}

const Statement& statement(const Event& e) { return parsed(e.setup, e.text); }

// The event as the scenario statement that does the same.
Applied in_words(Context& c, const Event& e, const std::string& text) {
  c.world.apply(parsed(e.setup, text));
  return {Applied::As::Statement, text};
}

// For kind "one-wire-stall" with text "5" this gives "# one-wire-stall 5"; with empty text no
// trailing space is left.
Applied comment(const Event& e) { return {Applied::As::Comment, "# " + e.kind + (e.text.empty() ? "" : " " + e.text)}; }

std::istringstream words(const Event& e) { return std::istringstream(e.text); }

// A status query that reports success must return what the pack holds: a
// pack attached through the whole call, its status unchanged, and the
// handheld's power kept (a loss of power ends the call's thread).
struct PackBefore {
  bool attached;
  std::array<uint8_t, 4> status;
  uint64_t brownouts;
};

PackBefore pack_before(Context& c) {
  return {c.hh.option_pack().attached(), c.hh.option_pack().status(), c.hh.brownouts()};
}

void check_world_status_query(Context& c, const Statement& s, const PackBefore& before);

Applied client_burst(Context& c, const Event& e);
Applied component_request(Context& c, const Event& e);
Applied eeprom_damage(Context& c, const Event& e);

Applied world_statement(Context& c, const Event& e) {
  const Statement& s = statement(e);
  // The words of the kinds that the campaign watches more closely than a
  // scenario does (a shrunk run says them so): applied by their kind.
  auto rest = [&e] { return e.text.substr(e.text.find(' ') + 1); };
  if (s.action == Action::Clients) return client_burst(c, {e.setup, e.at, "clients", rest()});
  if (s.action == Action::Request) return component_request(c, {e.setup, e.at, "request", rest()});
  if (s.action == Action::FaultEeprom) {
    std::string bytes = rest();
    return eeprom_damage(c, {e.setup, e.at, "eeprom-damage", bytes.substr(bytes.find(' ') + 1)});
  }
  bool call = is_client_call(s.action);
  // No program runs on a sleeping system to make a call (a scenario says
  // the call `if awake`), nor on a handheld without power.
  if (call && (c.hh.suspended() || c.hh.power().suspend_pending())) return {Applied::As::Skipped, "# skipped (asleep): " + e.text};
  // Nor does another component write the page there (`if powered`).
  if ((call || s.action == Action::Page) && !c.hh.powered()) {
    return {Applied::As::Skipped, "# skipped (no power): " + e.text};
  }
  if (call) ++c.client_calls;
  bool fault_on = (s.action == Action::FaultResetHang || s.action == Action::FaultByteStall) &&
                  e.text.find(" on") != std::string::npos;
  if (s.action == Action::BatteryAbsent || s.action == Action::FaultMonitorVanish || fault_on) ++c.faults;
  uint64_t brownouts = c.hh.brownouts();
  try {
    if (s.action == Action::Ioctl && s.number == 0) {
      PackBefore before = pack_before(c);
      c.world.apply(s);
      check_world_status_query(c, s, before);
    } else {
      c.world.apply(s);
    }
  } catch (const std::runtime_error& err) {
    if (!call) throw;
    // A loss of power in the call ends it: a failed call, not a hung one.
    if (c.hh.brownouts() != brownouts) return {Applied::As::Comment, "# the power went during the call: " + e.text};
    if (c.hh.suspended()) return {Applied::As::Comment, "# asleep during the call: " + e.text};
    c.violate("client-returns", e.text + " did not return within 10m of device time");
  }
  return {Applied::As::Statement, e.text};
}

// The power button pressed in the middle of the next refresh, as the
// scenario's `suspend during refresh` presses it; the campaign keeps the
// press in its log as the plain `suspend` it was.
Applied suspend_in_refresh(Context& c, const Event& e) {
  Context* ctx = &c;
  c.triggers.push_back({c.rel() + World::kRefreshWatch, [ctx]() -> std::optional<std::string> {
                          if (!ctx->world.refresh_under_way()) return std::nullopt;
                          ctx->world.apply(statement(Event{false, 0, kWorldKind, "suspend"}));
                          ++ctx->refresh_suspends;
                          return std::string("suspend");
                        }});
  return comment(e);
}

void check_pack_status(Context& c, const PackBefore& before, BOOL result, DWORD returned, const BYTE* out,
                       DWORD out_size) {
  const vh::OptionPack& pack = c.hh.option_pack();
  if (!result || returned != 4 || out_size < 4 || out == nullptr) return;
  if (!before.attached || !pack.attached() || before.status != pack.status() || before.brownouts != c.hh.brownouts()) {
    return;
  }
  ++c.pack_results_checked;
  if (std::equal(pack.status().begin(), pack.status().end(), out)) return;
  char what[160];
  std::snprintf(what, sizeof what, "a status query returned TRUE with %02X %02X %02X %02X, the pack holds %02X %02X %02X %02X",
                out[0], out[1], out[2], out[3], pack.status()[0], pack.status()[1], pack.status()[2], pack.status()[3]);
  c.violate("pack-status-right", what);
}

// The scenario language's `ioctl 0`: the world keeps what it returned.
void check_world_status_query(Context& c, const Statement& s, const PackBefore& before) {
  (void)s;
  auto read = [&](const char* name) { return static_cast<int64_t>(c.world.read(*find_observable(name))); };
  BYTE out[4];
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(read((std::string("ioctl.out") + char('0' + i)).c_str()));
  check_pack_status(c, before, static_cast<BOOL>(read("ioctl.result")), static_cast<DWORD>(read("ioctl.returned")), out, 4);
}

// A burst of client threads at once, each a short program of calls with good
// and bad buffers, not waited for; their status queries are held to what the
// pack holds.
Applied client_burst(Context& c, const Event& e) {
  if (!c.hh.powered()) return {Applied::As::Skipped, "# skipped (no power): " + e.kind + " " + e.text};
  Context* ctx = &c;
  c.world.status_query_watch = [ctx] {
    PackBefore before = pack_before(*ctx);
    return [ctx, before](BOOL result, DWORD returned, const BYTE* out, DWORD out_size) {
      check_pack_status(*ctx, before, result, returned, out, out_size);
    };
  };
  size_t before = c.world.bursts().size();
  Applied a = in_words(c, e, "clients " + e.text);
  const auto& threads = c.world.bursts();
  for (size_t i = before; i < threads.size(); ++i) {
    c.clients.push_back({threads[i].thread.done, c.awake_time, c.hh.brownouts(), "client burst " + e.text});
    c.client_calls += static_cast<uint64_t>(threads[i].thread.calls);
  }
  return a;
}

// Another component asks for work: sets request bits in EventFlags, as it
// would, and signals "BATTINT" on a handle of its own.
Applied component_request(Context& c, const Event& e) {
  // Without power no component runs to ask.
  if (!c.hh.powered()) return {Applied::As::Skipped, "# skipped (no power): " + e.kind + " " + e.text};
  bool had_handle = c.world.request_handle() != 0;
  Applied a = in_words(c, e, "request " + e.text);
  if (!had_handle) {
    c.battint_handle = c.world.request_handle();
    ++c.world_handles;
  }
  return a;
}

Applied monitor_vanish(Context& c, const Event& e) { return in_words(c, e, "fault monitor-vanish " + e.text); }

// A byte that never completes: at once, or after some more bytes.
std::string stall_words(const Event& e) {
  uint64_t after = 0;
  words(e) >> after;
  return after == 0 ? "fault byte-stall on" : "fault byte-stall after " + std::to_string(after);
}
Applied one_wire_stall(Context& c, const Event& e) { return in_words(c, e, stall_words(e)); }

Applied one_wire_release(Context& c, const Event& e) { return in_words(c, e, "fault byte-stall off"); }

Applied registry_fail(Context& c, const Event& e) { return in_words(c, e, "fault registry " + e.text); }

Applied wait_fail(Context& c, const Event& e) { return in_words(c, e, "fault wait"); }

Applied eeprom_damage(Context& c, const Event& e) {
  unsigned address = 0, byte = 0;
  std::istringstream in(e.text);
  in >> std::hex >> address >> byte;
  Applied a = in_words(c, e, "fault eeprom " + e.text);
  c.oracle.world_wrote(static_cast<uint8_t>(address), static_cast<uint8_t>(byte));
  return a;
}

Applied init_fault(Context& c, const Event& e) { return in_words(c, e, "fault service " + e.text); }

// The 1-Wire master's input clock on this board (setup).
Applied one_wire_clock(Context& c, const Event& e) { return in_words(c, e, "one-wire clock " + e.text); }

// A world statement as the campaign applies it: a client call only on an
// awake system, a component's write of the page only on a powered one.
std::string world_words(const Event& e) {
  if (e.setup) return e.text;
  const Statement& s = statement(e);
  if (is_client_call(s.action)) return e.text + " if awake";
  if (s.action == Action::Page) return e.text + " if powered";
  return e.text;
}

std::string said(const Event& e, const char* head) { return head + (e.text.empty() ? "" : " " + e.text); }

const EventKind kKinds[] = {
    {kWorldKind, false, world_statement, world_words},
    {"suspend-in-refresh", false, suspend_in_refresh,
     [](const Event&) { return std::string("suspend during refresh"); }},
    {"clients", false, client_burst, [](const Event& e) { return said(e, "clients") + " if powered"; }},
    {"request", false, component_request, [](const Event& e) { return said(e, "request") + " if powered"; }},
    {"monitor-vanish", true, monitor_vanish, [](const Event& e) { return said(e, "fault monitor-vanish"); }},
    {"one-wire-stall", true, one_wire_stall, stall_words},
    {"one-wire-release", false, one_wire_release, [](const Event&) { return std::string("fault byte-stall off"); }},
    {"registry-fail", true, registry_fail, [](const Event& e) { return said(e, "fault registry"); }},
    {"wait-fail", true, wait_fail, [](const Event&) { return std::string("fault wait"); }},
    {"eeprom-damage", true, eeprom_damage, [](const Event& e) { return said(e, "fault eeprom"); }},
    {"init-fault", true, init_fault, [](const Event& e) { return said(e, "fault service"); }},
    {"one-wire-clock", true, one_wire_clock, [](const Event& e) { return said(e, "one-wire clock"); }},
};

}  // namespace

// The pointer leads into the static table, so callers may keep it and never free it.
const EventKind* find_kind(std::string_view name) {
  for (const EventKind& k : kKinds) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

std::string scenario_words(const Event& e) {
  const EventKind* k = find_kind(e.kind);
  return k ? k->words(e) : std::string();
}

}  // namespace battsim::fuzz
