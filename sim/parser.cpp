#include "sim/parser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/page_fields.h"
#include "sim/duration.h"
#include "sim/lexer.h"
#include "sim/numbers.h"

namespace battsim {

std::string_view op_text(Op op) {
  switch (op) {
    case Op::Eq: return "==";
    case Op::Ne: return "!=";
    case Op::Lt: return "<";
    case Op::Le: return "<=";
    case Op::Gt: return ">";
    case Op::Ge: return ">=";
  }
  return "?";
}

bool compare(double a, Op op, double b) {
  switch (op) {
    case Op::Eq: return a == b;
    case Op::Ne: return a != b;
    case Op::Lt: return a < b;
    case Op::Le: return a <= b;
    case Op::Gt: return a > b;
    case Op::Ge: return a >= b;
  }
  return false;
}

std::string_view action_name(Action a) {
  switch (a) {
    case Action::AcOn: return "ac on";
    case Action::AcOff: return "ac off";
    case Action::Temperature: return "temperature";
    case Action::Load: return "load";
    case Action::BatterySoc: return "battery soc";
    case Action::BatteryAcr: return "battery acr";
    case Action::BatteryCapacity: return "battery capacity";
    case Action::BatteryAbsent: return "battery absent";
    case Action::BatteryPresent: return "battery present";
    case Action::Eeprom: return "eeprom";
    case Action::PackType: return "pack type";
    case Action::PackNone: return "pack none";
    case Action::PackPowerOn: return "pack power on";
    case Action::PackPowerOff: return "pack power off";
    case Action::PackStatus: return "pack status";
    case Action::CardInsert: return "card insert";
    case Action::CardRemove: return "card remove";
    case Action::Suspend: return "suspend";
    case Action::Wake: return "wake";
    case Action::Page: return "page";
    case Action::Ioctl: return "ioctl";
    case Action::Read: return "read";
    case Action::Write: return "write";
    case Action::SdPowerOn: return "sdpower on";
    case Action::SdPowerOff: return "sdpower off";
    case Action::AdcIdeal: return "adc ideal";
    case Action::SspIdeal: return "ssp ideal";
    case Action::FaultResetHang: return "fault reset-hang";
    case Action::FaultByteStall: return "fault byte-stall";
    case Action::FaultMonitorVanish: return "fault monitor-vanish";
    case Action::Expect: return "expect";
    case Action::End: return "end";
    case Action::Adapter: return "adapter";
    case Action::TemperatureRamp: return "temperature over";
    case Action::BatteryAge: return "battery age";
    case Action::Brownout: return "brownout";
    case Action::ChargerThermistorOn: return "charger thermistor on";
    case Action::ChargerThermistorOff: return "charger thermistor off";
  }
  return "?";
}

bool is_client_call(Action a) {
  return a == Action::Ioctl || a == Action::Read || a == Action::Write || a == Action::SdPowerOn ||
         a == Action::SdPowerOff;
}

std::string format_error(const std::string& file, const ParseError& e) {
  return file + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
}

namespace {

// A word as an error message shows it: in quotes, bytes that do not print
// as \xNN.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out + "'";
}

// Thrown inside one line's parse; the line's first error is the one reported.
struct LineError {
  int column;
  std::string message;
};

class LineParser {
 public:
  LineParser(const std::vector<Token>& tokens, size_t start, int end_column)
      : t_(tokens), i_(start), end_column_(end_column) {}

  bool done() const { return i_ >= t_.size(); }
  const Token& peek() const { return t_[i_]; }
  int column() const { return done() ? end_column_ : t_[i_].column; }

  const Token& next(std::string_view what) {
    if (done()) throw LineError{end_column_, "expected " + std::string(what)};
    return t_[i_++];
  }
  void finish() {
    if (!done()) throw LineError{t_[i_].column, "unexpected " + quoted(t_[i_].text) + " at the end of the statement"};
  }
  // One of the given words.
  std::string word(std::initializer_list<std::string_view> choices, std::string_view what) {
    const Token& tok = next(what);
    for (auto c : choices) {
      if (tok.text == c) return tok.text;
    }
    std::string list;
    for (auto c : choices) list += (list.empty() ? "" : ", ") + std::string(c);
    throw LineError{tok.column, "unknown word " + quoted(tok.text) + " (expected " + list + ")"};
  }
  double number(std::string_view what, double min, double max) {
    const Token& tok = next(what);
    auto v = parse_number(tok.text);
    if (!v) throw LineError{tok.column, "bad number " + quoted(tok.text) + " for " + std::string(what)};
    if (*v < min || *v > max) {
      throw LineError{tok.column, std::string(what) + " " + tok.text + " is out of range (" + shown(min) +
                                      " to " + shown(max) + ")"};
    }
    return *v;
  }
  uint32_t integer(std::string_view what, double min, double max) {
    int col = column();
    double v = number(what, min, max);
    if (v != std::floor(v)) throw LineError{col, std::string(what) + " must be a whole number"};
    return static_cast<uint32_t>(static_cast<int64_t>(v));
  }
  Nanos duration(std::string_view what) {
    const Token& tok = next(what);
    auto d = parse_duration(tok.text);
    if (!d) throw LineError{tok.column, "bad time " + quoted(tok.text) + " (write 250ms, 90s, 15m, 2h, 1d or 1h30m)"};
    return *d;
  }

 private:
  static std::string shown(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }
  const std::vector<Token>& t_;
  size_t i_;
  int end_column_;
};

Expectation parse_expectation(LineParser& p) {
  Expectation e;
  const Token& name = p.next("an observable name after 'expect'");
  auto obs = find_observable(name.text);
  if (!obs) throw LineError{name.column, "unknown observable " + quoted(name.text) + " (battsim --fields lists them)"};
  e.what = *obs;
  const Token& op = p.next("a comparison (== != < <= > >=)");
  static const std::pair<std::string_view, Op> kOps[] = {{"==", Op::Eq}, {"!=", Op::Ne}, {"<", Op::Lt},
                                                         {"<=", Op::Le}, {">", Op::Gt},  {">=", Op::Ge}};
  bool found = false;
  for (auto [text, o] : kOps) {
    if (op.text == text) e.op = o, found = true;
  }
  if (!found) throw LineError{op.column, "unknown comparison " + quoted(op.text) + " (use == != < <= > >=)"};
  const Token& value = p.next("a value to compare with");
  e.value_text = value.text;
  if (e.what.is_led()) {
    auto s = parse_led_state(value.text);
    if (!s) throw LineError{value.column, "bad LED state " + quoted(value.text) + " (off, on, fast, slow, blink, unset)"};
    if (e.op != Op::Eq && e.op != Op::Ne) throw LineError{op.column, "LED states compare only with == or !="};
    e.value = static_cast<double>(*s);
  } else if (e.what.is_charger_phase()) {
    auto ph = parse_charger_phase(value.text);
    if (!ph) throw LineError{value.column, "bad charger phase " + quoted(value.text) + " (off, pre, cc, cv, done)"};
    if (e.op != Op::Eq && e.op != Op::Ne) throw LineError{op.column, "charger phases compare only with == or !="};
    e.value = static_cast<double>(*ph);
  } else {
    auto v = parse_number(value.text);
    if (!v) throw LineError{value.column, "bad number " + quoted(value.text)};
    e.value = *v;
    // A 32-bit field reads as a signed integer; a hexadecimal value is its bit
    // pattern, so that 0xAAAAAAAA matches what the page holds.
    bool hex = value.text.starts_with("0x") || value.text.starts_with("0X");
    if (hex && e.what.kind == ObsKind::PageField && e.what.width == 4 && e.value >= 2147483648.0 &&
        e.value <= 4294967295.0) {
      e.value -= 4294967296.0;
    }
  }
  if (!p.done()) {
    std::string w = p.word({"within", "for"}, "'within' or 'for'");
    e.window = w == "within" ? Window::Within : Window::For;
    e.duration = p.duration("a duration after " + quoted(w));
  }
  return e;
}

void parse_statement(LineParser& p, Statement& s) {
  const Token& head = p.next("a statement");
  s.column = head.column;
  const std::string& w = head.text;
  if (w == "ac") {
    s.action = p.word({"on", "off"}, "on or off after 'ac'") == "on" ? Action::AcOn : Action::AcOff;
  } else if (w == "temperature") {
    s.action = Action::Temperature;
    s.number = p.number("temperature in degC", -55, 125);
    if (!p.done()) {
      p.word({"over"}, "'over' and a duration");
      s.action = Action::TemperatureRamp;
      s.over = p.duration("a duration after 'over'");
    }
  } else if (w == "adapter") {
    s.action = Action::Adapter;
    s.number = p.number("adapter current limit in mA", 0, 10000);
  } else if (w == "brownout") {
    s.action = Action::Brownout;
    s.number = p.number("brown-out voltage in mV (0: never)", 0, 4500);
  } else if (w == "charger") {
    p.word({"thermistor"}, "'thermistor' after 'charger'");
    s.action = p.word({"on", "off"}, "on or off after 'charger thermistor'") == "on" ? Action::ChargerThermistorOn
                                                                                    : Action::ChargerThermistorOff;
  } else if (w == "load") {
    s.action = Action::Load;
    s.number = p.number("load in mA", 0, 5000);
  } else if (w == "battery") {
    std::string what = p.word({"soc", "acr", "capacity", "age", "absent", "present"}, "soc, acr, capacity, age, absent or present");
    if (what == "soc") {
      s.action = Action::BatterySoc;
      const Token& tok = p.next("a percentage after 'battery soc'");
      std::string_view text = tok.text;
      if (text.ends_with('%')) text.remove_suffix(1);
      auto v = parse_number(text);
      if (!v) throw LineError{tok.column, "bad number " + quoted(tok.text) + " for the state of charge (write 80%)"};
      // Below 0 % (the rated empty point) lies a deep-discharged cell, down to
      // its protection at -5 %.
      if (*v < -5 || *v > 100) throw LineError{tok.column, "state of charge " + tok.text + " is out of range (-5% to 100%)"};
      s.number = *v;
    } else if (what == "acr") {
      s.action = Action::BatteryAcr;
      s.number = p.number("accumulated current in mAh", -8192, 8191.75);
    } else if (what == "capacity") {
      s.action = Action::BatteryCapacity;
      s.number = p.number("capacity in mAh", 1, 20000);
    } else if (what == "age") {
      s.action = Action::BatteryAge;
      s.number = p.number("equivalent full cycles", 0, 5000);
    } else {
      s.action = what == "absent" ? Action::BatteryAbsent : Action::BatteryPresent;
    }
  } else if (w == "eeprom") {
    s.action = Action::Eeprom;
    s.address = p.integer("EEPROM address", 0x20, 0x3F);
    while (!p.done()) {
      int col = p.column();
      s.bytes.push_back(static_cast<uint8_t>(p.integer("EEPROM byte", 0, 255)));
      if (s.address + s.bytes.size() > 0x40) throw LineError{col, "EEPROM bytes run past address 0x3F"};
    }
    if (s.bytes.empty()) throw LineError{p.column(), "expected EEPROM bytes after the address"};
  } else if (w == "pack") {
    std::string what = p.word({"type", "none", "power", "status"}, "type, none, power or status");
    if (what == "type") {
      s.action = Action::PackType;
      s.number = p.integer("pack type", 0, 255);
    } else if (what == "none") {
      s.action = Action::PackNone;
    } else if (what == "power") {
      s.action = p.word({"on", "off"}, "on or off after 'pack power'") == "on" ? Action::PackPowerOn : Action::PackPowerOff;
    } else {
      s.action = Action::PackStatus;
      for (int i = 0; i < 4; ++i) s.bytes.push_back(static_cast<uint8_t>(p.integer("status byte", 0, 255)));
    }
  } else if (w == "card") {
    s.action = p.word({"insert", "remove"}, "insert or remove after 'card'") == "insert" ? Action::CardInsert : Action::CardRemove;
  } else if (w == "suspend") {
    s.action = Action::Suspend;
  } else if (w == "wake") {
    s.action = Action::Wake;
  } else if (w == "page") {
    s.action = Action::Page;
    const Token& name = p.next("a page field name after 'page'");
    auto f = vh::find_page_field(name.text);
    if (!f) throw LineError{name.column, "unknown page field " + quoted(name.text) + " (battsim --fields lists them)"};
    s.field = name.text;
    s.offset = f->offset;
    s.width = f->width;
    if (f->width == 1) s.number = p.integer("a byte value", -128, 255);
    else s.number = static_cast<int32_t>(p.integer("a 32-bit value", -2147483648.0, 4294967295.0));
  } else if (w == "ioctl") {
    s.action = Action::Ioctl;
    s.number = p.integer("control code", 0, 4294967295.0);
    if (!p.done()) {
      s.has_byte = true;
      s.byte = p.integer("input byte", 0, 255);
    }
  } else if (w == "read") {
    s.action = Action::Read;
  } else if (w == "write") {
    s.action = Action::Write;
    s.byte = p.integer("byte to write", 0, 255);
  } else if (w == "sdpower") {
    s.action = p.word({"on", "off"}, "on or off after 'sdpower'") == "on" ? Action::SdPowerOn : Action::SdPowerOff;
  } else if (w == "adc") {
    p.word({"ideal"}, "ideal after 'adc'");
    s.action = Action::AdcIdeal;
  } else if (w == "ssp") {
    p.word({"ideal"}, "ideal after 'ssp'");
    s.action = Action::SspIdeal;
  } else if (w == "fault") {
    std::string what = p.word({"reset-hang", "byte-stall", "monitor-vanish"}, "reset-hang, byte-stall or monitor-vanish");
    if (what == "monitor-vanish") {
      s.action = Action::FaultMonitorVanish;
      s.number = p.integer("bytes before the monitor vanishes", 0, 4294967295.0);
    } else {
      s.action = what == "reset-hang" ? Action::FaultResetHang : Action::FaultByteStall;
      s.number = p.word({"on", "off"}, "on or off after 'fault " + what + "'") == "on" ? 1 : 0;
    }
  } else if (w == "expect") {
    s.action = Action::Expect;
    s.expect = parse_expectation(p);
  } else if (w == "end") {
    s.action = Action::End;
  } else {
    throw LineError{head.column, "unknown word " + quoted(w)};
  }
  p.finish();
}

bool setup_only(Action a) {
  return a == Action::BatteryCapacity || a == Action::Eeprom || a == Action::AdcIdeal ||
         a == Action::SspIdeal || a == Action::BatteryAge || a == Action::Brownout;
}

}  // namespace

ParseResult parse_scenario(std::string_view text, std::string file) {
  ParseResult r;
  r.scenario.file = file;
  bool timeline_started = false;
  int line_no = 0;
  int end_line = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++line_no;
    auto tokens = tokenize_line(line);
    if (tokens.empty()) continue;
    int end_column = static_cast<int>(line.size()) + 1;
    Statement s;
    s.line = line_no;
    try {
      size_t start = 0;
      if (tokens[0].text == "at") {
        LineParser timep(tokens, 1, end_column);
        s.at = timep.duration("a time after 'at'");
        start = 2;
        timeline_started = true;
      } else {
        s.setup = true;
        if (timeline_started) {
          throw LineError{tokens[0].column,
                          "setup statement after the start: put it before the first 'at', or give it a time with 'at TIME'"};
        }
      }
      LineParser p(tokens, start, end_column);
      parse_statement(p, s);
      if (s.setup) {
        if (s.action == Action::End) throw LineError{s.column, "'end' needs a time: at TIME end"};
        if (is_client_call(s.action)) {
          throw LineError{s.column, std::string(action_name(s.action)) +
                                        " is a client call of the loaded driver: give it a time with 'at TIME'"};
        }
        if (s.action == Action::Suspend || s.action == Action::Wake) {
          throw LineError{s.column, "the power button needs a running system: give it a time with 'at TIME'"};
        }
        if (s.action == Action::Expect && s.expect.window != Window::Now) {
          throw LineError{s.column, "a check over a window needs a start: at TIME expect ..."};
        }
      } else if (setup_only(s.action)) {
        throw LineError{s.column, std::string(action_name(s.action)) + " is setup only: write it before the first 'at', without a time"};
      }
      if (s.action == Action::End) {
        if (r.scenario.end) throw LineError{s.column, "a second 'end' (the first is on line " + std::to_string(end_line) + ")"};
        r.scenario.end = s.at;
        end_line = s.line;
      }
      (s.setup ? r.scenario.setup : r.scenario.timeline).push_back(std::move(s));
    } catch (const LineError& e) {
      r.errors.push_back({line_no, e.column, e.message});
    }
  }
  auto& tl = r.scenario.timeline;
  std::stable_sort(tl.begin(), tl.end(), [](const Statement& a, const Statement& b) { return a.at < b.at; });
  if (auto end = r.scenario.end) {
    // Nothing may be left for after the end: it would silently never run.
    for (const auto& s : tl) {
      if (s.action == Action::End) continue;
      bool after = s.at > *end || (s.at == *end && s.line > end_line);
      Nanos until = s.action == Action::Expect ? s.at + s.expect.duration : s.at;
      if (after) {
        r.errors.push_back({s.line, s.column, "this comes after the run ends (line " + std::to_string(end_line) + ")"});
      } else if (until > *end) {
        r.errors.push_back({s.line, s.column, "the check's window runs past the end at " + format_duration(*end) +
                                                  " (line " + std::to_string(end_line) + ")"});
      }
    }
    std::stable_sort(r.errors.begin(), r.errors.end(),
                     [](const ParseError& a, const ParseError& b) { return a.line < b.line; });
  }
  return r;
}

}  // namespace battsim
