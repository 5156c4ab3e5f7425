#include "sim/fuzz/event_kinds.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

#include "driver/battmgr.h"
#include "sim/fuzz/rng.h"
#include "sim/parser.h"

namespace battsim::fuzz {

namespace {

constexpr uint32_t kEventFlags = 0x3D3, kRefreshRunning = 0x10;

// A statement of the scenario language, read once.
const Statement& statement(const Event& e) {
  static std::map<std::pair<bool, std::string>, Statement> cache;
  auto key = std::make_pair(e.setup, e.text);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  ParseResult r = parse_scenario(e.setup ? e.text : "at 0 " + e.text, "fuzz");
  if (!r.ok() || (e.setup ? r.scenario.setup.size() : r.scenario.timeline.size()) != 1) {
    throw std::logic_error("the schedule has a statement the scenario language does not read: " + e.text);
  }
  return cache.emplace(key, e.setup ? r.scenario.setup[0] : r.scenario.timeline[0]).first->second;
}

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

Applied world_statement(Context& c, const Event& e) {
  const Statement& s = statement(e);
  bool call = is_client_call(s.action);
  // A call made on a sleeping system would only wait for the wake; the
  // scenario language runs each call to its end, so it is left out.
  if (call && (c.hh.suspended() || c.hh.power().suspend_pending())) return {Applied::As::Skipped, "# skipped (asleep): " + e.text};
  // Nor one on a handheld without power, nor another component's write of
  // the page: nothing runs.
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

// The power button pressed in the middle of the next refresh.
Applied suspend_in_refresh(Context& c, const Event& e) {
  Context* ctx = &c;
  c.triggers.push_back({c.rel() + vh::seconds(10), [ctx]() -> std::optional<std::string> {
                          if ((ctx->hh.page_byte(kEventFlags) & kRefreshRunning) == 0 || !ctx->awake() ||
                              ctx->hh.power().suspend_pending()) {
                            return std::nullopt;
                          }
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
// and bad buffers, not waited for.
Applied client_burst(Context& c, const Event& e) {
  if (!c.hh.powered()) return {Applied::As::Skipped, "# skipped (no power): " + e.kind + " " + e.text};
  uint64_t seed = 0;
  words(e) >> seed;
  Rng r(seed);
  int threads = static_cast<int>(r.between(2, 4));
  for (int t = 0; t < threads; ++t) {
    int calls = static_cast<int>(r.between(1, 4));
    std::vector<uint64_t> program;
    for (int i = 0; i < calls; ++i) program.push_back(r.next());
    auto done = std::make_shared<bool>(false);
    c.clients.push_back({done, c.awake_time, c.hh.brownouts(), "client burst " + e.text});
    c.client_calls += static_cast<uint64_t>(calls);
    Context* ctx = &c;
    c.hh.kernel().sched.spawn("client", [program, done, ctx] {
      for (uint64_t p : program) {
        Rng call(p);
        DWORD handle = SPI_Open(1, 0, 0);
        switch (call.between(0, 4)) {
          case 0:
          case 1: {
            static const DWORD kCodes[] = {0, 1, 4, 5, 7, 10, 12, 13, 14, 15, 200, 0xFFFFFFFFu};
            DWORD code = call.pick(kCodes);
            static const DWORD kInSizes[] = {0, 1, 4};
            static const DWORD kOutSizes[] = {0, 1, 3, 4, 8};
            DWORD in_size = call.pick(kInSizes), out_size = call.pick(kOutSizes);
            std::vector<BYTE> in(in_size, static_cast<BYTE>(call.between(0, 255))), out(out_size);
            DWORD returned = 0;
            bool with_count = call.chance(0.7);
            PackBefore before = pack_before(*ctx);
            BOOL result = SPI_IOControl(handle, code, in.empty() ? nullptr : in.data(), in_size,
                                        out.empty() ? nullptr : out.data(), out_size, with_count ? &returned : nullptr);
            if (code == 0 && with_count) check_pack_status(*ctx, before, result, returned, out.data(), out_size);
            break;
          }
          case 2: {
            std::vector<BYTE> buf(static_cast<size_t>(call.between(0, 2)));
            SPI_Read(handle, buf.empty() ? nullptr : buf.data(), static_cast<DWORD>(buf.size()));
            break;
          }
          case 3: {
            std::vector<BYTE> buf(static_cast<size_t>(call.between(0, 2)), static_cast<BYTE>(call.between(0, 255)));
            SPI_Write(handle, buf.empty() ? nullptr : buf.data(), static_cast<DWORD>(buf.size()));
            break;
          }
          default: SetSDMMCPower(call.chance(0.5) ? 1 : 0); break;
        }
        SPI_Close(handle);
      }
      *done = true;
    });
  }
  return comment(e);
}

// Another component asks for work: sets request bits in EventFlags, as it
// would, and signals "BATTINT".
Applied component_request(Context& c, const Event& e) {
  // Without power no component runs to ask.
  if (!c.hh.powered()) return {Applied::As::Skipped, "# skipped (no power): " + e.kind + " " + e.text};
  unsigned bits = 0;
  words(e) >> bits;
  auto& objects = c.hh.kernel().objects;
  if (c.battint_handle == 0) {
    c.battint_handle = objects.create_event(u"BATTINT", false, false);
    ++c.world_handles;
  }
  c.hh.set_page_field(kEventFlags, 1, c.hh.page_byte(kEventFlags) | (bits & 0x07u));
  objects.set_event(c.battint_handle);
  return comment(e);
}

// The scenario language's words for a fault, once this build reads them and
// its world can do them: a fault said that way shrinks to a plain scenario.
std::optional<Statement> sayable(const std::string& text) {
  static std::map<std::string, std::optional<Statement>> cache;
  auto it = cache.find(text);
  if (it != cache.end()) return it->second;
  std::optional<Statement> s;
  ParseResult r = parse_scenario("at 0 " + text, "fuzz");
  if (r.ok() && r.scenario.timeline.size() == 1 && !World::missing(r.scenario.timeline[0])) s = r.scenario.timeline[0];
  return cache.emplace(text, s).first->second;
}

template <class F> Applied in_words_or(Context& c, const Event& e, const std::string& text, F direct) {
  if (auto s = sayable(text)) {
    c.world.apply(*s);
    return {Applied::As::Statement, text};
  }
  direct();
  return comment(e);
}

Applied monitor_vanish(Context& c, const Event& e) {
  uint64_t bytes = 0;
  words(e) >> bytes;
  return in_words_or(c, e, "fault monitor-vanish " + std::to_string(bytes),
                     [&] { c.hh.battery_monitor().vanish_after_bytes(bytes); });
}

// A byte that never completes: at once, or after some more bytes.
Applied one_wire_stall(Context& c, const Event& e) {
  uint64_t after = 0;
  words(e) >> after;
  auto direct = [&] { c.hh.one_wire().stall_bytes(after); };
  if (after != 0) {
    direct();
    return comment(e);
  }
  return in_words_or(c, e, "fault byte-stall on", direct);
}

Applied one_wire_release(Context& c, const Event& e) {
  return in_words_or(c, e, "fault byte-stall off", [&] { c.hh.one_wire().clear_stall(); });
}

Applied registry_fail(Context& c, const Event& e) {
  static const std::map<std::string, vh::Registry::Op> kOps = {{"create", vh::Registry::Op::CreateKey},
                                                                {"open", vh::Registry::Op::OpenKey},
                                                                {"set", vh::Registry::Op::SetValue},
                                                                {"query", vh::Registry::Op::QueryValue},
                                                                {"delete", vh::Registry::Op::DeleteValue}};
  std::string op;
  int nth = 1;
  words(e) >> op >> nth;
  c.hh.kernel().registry.fail_nth(kOps.at(op), nth);
  return comment(e);
}

Applied wait_fail(Context& c, const Event& e) {
  // A wait on an event never reports abandonment on this system: only a
  // failed wait is a fault the kernel can have.
  (void)e;
  c.hh.kernel().objects.inject_wait_result(WAIT_FAILED);
  return comment(e);
}

Applied eeprom_damage(Context& c, const Event& e) {
  unsigned address = 0, byte = 0;
  std::istringstream in(e.text);
  in >> std::hex >> address >> byte;
  c.hh.load_battery_eeprom(static_cast<uint8_t>(address), {static_cast<uint8_t>(byte)});
  c.oracle.world_wrote(static_cast<uint8_t>(address), static_cast<uint8_t>(byte));
  return comment(e);
}

Applied init_fault(Context& c, const Event& e) {
  static const std::map<std::string, vh::Service> kServices = {{"VirtualAlloc", vh::Service::VirtualAlloc},
                                                                {"VirtualCopy", vh::Service::VirtualCopy},
                                                                {"InterruptInitialize", vh::Service::InterruptInitialize},
                                                                {"CreateThread", vh::Service::CreateThread}};
  std::string service;
  int nth = 1;
  words(e) >> service >> nth;
  c.hh.kernel().faults.fail_nth(kServices.at(service), nth);
  return comment(e);
}

// The 1-Wire master's input clock on this board (setup).
Applied one_wire_clock(Context& c, const Event& e) {
  int64_t hz = 0;
  words(e) >> hz;
  c.hh.one_wire().set_input_clock_hz(hz);
  return comment(e);
}

const EventKind kKinds[] = {
    {kWorldKind, false, world_statement},
    {"suspend-in-refresh", false, suspend_in_refresh},
    {"clients", false, client_burst},
    {"request", false, component_request},
    {"monitor-vanish", true, monitor_vanish},
    {"one-wire-stall", true, one_wire_stall},
    {"one-wire-release", false, one_wire_release},
    {"registry-fail", true, registry_fail},
    {"wait-fail", true, wait_fail},
    {"eeprom-damage", true, eeprom_damage},
    {"init-fault", true, init_fault},
    {"one-wire-clock", true, one_wire_clock},
};

}  // namespace

const EventKind* find_kind(std::string_view name) {
  for (const EventKind& k : kKinds) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

}  // namespace battsim::fuzz
