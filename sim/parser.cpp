/*
 * Turns scenario text into a ParseResult: setup statements, a timeline sorted by time, and the
 * errors found on the way. ScenarioReader splits the text into lines and words, follows includes
 * and repeated blocks, and hands each statement to parse_statement, which pulls its words through
 * a LineParser. A fault in a line is thrown as LineError and caught in ScenarioReader::read, so
 * one line gives at most one error there and reading goes on. finish() must run after the last
 * line, because sorting and the checks against the end need the whole timeline.
 */
#include "sim/parser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/page_fields.h"
#include "sim/duration.h"
#include "sim/input_file.h"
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

// Exact comparison of doubles. With a NaN on either side != is true and the other five are false.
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

// The tolerance bounds are inclusive: 3750 == 3700 with tolerance 50 holds, 3751 does not. Ne is
// written as the negation of Eq, so exactly one of them is true even when the difference is NaN.
// The ordering operators ignore the tolerance.
bool compare(double a, Op op, double b, double tolerance) {
  if (op == Op::Eq) return std::fabs(a - b) <= tolerance;
  if (op == Op::Ne) return !(std::fabs(a - b) <= tolerance);
  return compare(a, op, b);
}

// These are names for messages, not always text that can be typed back: `temperature over` stands
// for `temperature 40 over 10m`. An action without a case here shows as a question mark.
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
    case Action::BatterySerial: return "battery serial";
    case Action::Brownout: return "brownout";
    case Action::ChargerThermistorOn: return "charger thermistor on";
    case Action::ChargerThermistorOff: return "charger thermistor off";
    case Action::ShowPage: return "show page";
    case Action::FaultByteStallAfter: return "fault byte-stall after";
    case Action::FaultRegistry: return "fault registry";
    case Action::FaultWait: return "fault wait";
    case Action::FaultEeprom: return "fault eeprom";
    case Action::FaultService: return "fault service";
    case Action::OneWireClock: return "one-wire clock";
    case Action::Request: return "request";
    case Action::Clients: return "clients";
    case Action::SuspendInRefresh: return "suspend during refresh";
  }
  return "?";
}

// Two rules hang on this list: check_placement refuses these actions in the setup, and
// may_have_condition lets them carry `if awake` or `if powered`.
bool is_client_call(Action a) {
  return a == Action::Ioctl || a == Action::Read || a == Action::Write || a == Action::SdPowerOn ||
         a == Action::SdPowerOff;
}

// An error from the scenario's own file has an empty file name, and `file` stands in for it;
// errors from included files carry their own. The result looks like main.txt:12:5: message.
std::string format_error(const std::string& file, const ParseError& e) {
  return (e.file.empty() ? file : e.file) + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
}

namespace {

// A word as an error message shows it: in quotes, bytes that do not print
// as \xNN, and no more than the first 40 characters of a long one.
std::string quoted(const std::string& text) {
  // Counts bytes of the input, not of the output: forty unprintable bytes become 160 characters.
  constexpr size_t kShown = 40;
  std::string out = "'";
  // The loop variable is unsigned so that bytes from 0x80 up fail the printable test as large
  // values and print as two hex digits, not as a sign-extended number.
  for (unsigned char c : text.substr(0, kShown)) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  if (text.size() > kShown) out += "...";
  return out + "'";
}

// Thrown inside one line's parse; the line's first error is the one reported.
struct LineError {
  // Column only: the throwing code does not know its line or file, which ScenarioReader adds when
  // it catches this.
  int column;
  std::string message;
};

// A cursor over the words of one line, from i_ up to end_. It keeps a reference to the token
// vector, which must outlive it. The reading methods take the next word and throw LineError, with
// the column to blame, when the word is missing or wrong. Callers test done() to see whether an
// optional part follows.
class LineParser {
 public:
  // `start` may equal the number of tokens, as for a line with just `at 5s`: the parser is then
  // done at once, and the first next() reports what is missing at end_column.
  LineParser(const std::vector<Token>& tokens, size_t start, int end_column)
      : t_(tokens), i_(start), end_(tokens.size()), end_column_(end_column) {}

  bool done() const { return i_ >= end_; }
  // A trailing `if awake` or `if powered`: taken off the end, so that the
  // statement before it reads as without it.
  Condition condition() {
    // Looks at the last two words only when two are left. For `read if` the word before the last
    // is `read`, so nothing is taken off and finish() later rejects the stray `if`.
    if (end_ < i_ + 2 || t_[end_ - 2].text != "if") return Condition::Always;
    const Token& word = t_[end_ - 1];
    Condition c = word.text == "awake"     ? Condition::Awake
                  : word.text == "powered" ? Condition::Powered
                                           : Condition::Always;
    if (c == Condition::Always) {
      throw LineError{word.column, "unknown condition " + quoted(word.text) + " (awake or powered)"};
    }
    // The end of the line moves back to the `if`, so a missing word is reported there: in `write
    // if awake` the error for the missing byte points at `if`.
    end_column_ = t_[end_ - 2].column;
    end_ -= 2;
    return c;
  }
  // Needs a word to be left; callers check done() first.
  const Token& peek() const { return t_[i_]; }
  // Where the next word stands, or the end of the line when none is left. Callers save it before
  // reading a value, so that a check made afterwards can still point at that value.
  int column() const { return done() ? end_column_ : t_[i_].column; }

  // The reference points into the token vector, not into the parser, so it stays valid while
  // further words are read.
  const Token& next(std::string_view what) {
    if (done()) throw LineError{end_column_, "expected " + std::string(what)};
    return t_[i_++];
  }
  void finish() {
    if (!done()) throw LineError{t_[i_].column, "unexpected " + quoted(t_[i_].text) + " at the end of the statement"};
  }
  // One of the given words.
  std::string word(std::initializer_list<std::string_view> choices, std::string_view what) {
    // Returns the matched word itself, so callers can branch on it. The error message is built
    // from `choices`, so it follows the accepted words by itself.
    const Token& tok = next(what);
    for (auto c : choices) {
      if (tok.text == c) return tok.text;
    }
    std::string list;
    for (auto c : choices) {
      if (!list.empty()) list += ", ";
      list += c;
    }
    throw LineError{tok.column, "unknown word " + quoted(tok.text) + " (expected " + list + ")"};
  }
  // Both limits are inclusive. The error repeats the word as it was written, not the value parsed
  // from it.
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
  // Reads through number(), then keeps the low 32 bits. The step through int64_t matters:
  // converting a negative double straight to an unsigned type is undefined, while this way -1
  // becomes 4294967295 and a caller can cast it back to a signed type.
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
  // One past the last word still to be read; condition() lowers it by two when it takes a
  // condition off.
  size_t end_;
  int end_column_;
};

// Reads NAME OP VALUE, then optionally `+- TOLERANCE`, then optionally `within` or `for` with a
// duration, in this order. `soc == 50 +- 2 within 10m` gives value 50, tolerance 2 and a window of
// ten minutes. Words left over are for parse_statement to refuse.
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
  // `found` is needed because an Op has no value that could mean unknown.
  for (auto [text, o] : kOps) {
    if (op.text == text) e.op = o, found = true;
  }
  if (!found) throw LineError{op.column, "unknown comparison " + quoted(op.text) + " (use == != < <= > >=)"};
  const Token& value = p.next("a value to compare with");
  e.value_text = value.text;
  // A number wins over a name, and an LED on the left skips this lookup, since its right side must
  // be a state word. For charger.phase the word cc is neither a number nor a listed observable, so
  // `against` stays empty and the phase branch below takes it.
  if (!e.what.is_led() && !parse_number(value.text)) {
    // Another observable, read at the same moment.
    if (auto other = find_observable(value.text)) {
      if (other->is_led()) throw LineError{value.column, "an LED state compares only with a state word"};
      e.against = std::make_shared<const Observable>(*other);
    }
  }
  if (e.against) {
    // compared at each moment
  } else if (e.what.is_led()) {
    auto s = parse_led_state(value.text);
    if (!s) throw LineError{value.column, "bad LED state " + quoted(value.text) + " (off, on, fast, slow, blink, unset)"};
    if (e.op != Op::Eq && e.op != Op::Ne) throw LineError{op.column, "LED states compare only with == or !="};
    // States are kept as their enumerator's number, so the value compares like any other: `led1 ==
    // fast` stores 3. Those numbers carry no rank, which is why the ordering operators are refused
    // above.
    e.value = static_cast<double>(*s);
  } else if (e.what.is_charger_phase()) {
    auto ph = parse_charger_phase(value.text);
    if (!ph) throw LineError{value.column, "bad charger phase " + quoted(value.text) + " (off, pre, cc, cv, done)"};
    if (e.op != Op::Eq && e.op != Op::Ne) throw LineError{op.column, "charger phases compare only with == or !="};
    e.value = static_cast<double>(*ph);
  } else {
    auto v = parse_number(value.text);
    if (!v) throw LineError{value.column, "bad number " + quoted(value.text) + " (a number, or an observable: battsim --fields lists them)"};
    e.value = *v;
    // A 32-bit field reads as a signed integer; a hexadecimal value is its bit
    // pattern, so that 0xAAAAAAAA matches what the page holds.
    bool hex = value.text.starts_with("0x") || value.text.starts_with("0X");
    // 0xAAAAAAAA is 2863311530, and less 4294967296 it is -1431655766, the signed reading of the
    // same bits. Values below 0x80000000 stay as they are, and so does a decimal 2863311530, which
    // is not taken as a bit pattern.
    if (hex && e.what.kind == ObsKind::PageField && e.what.width == 4 && e.value >= 2147483648.0 &&
        e.value <= 4294967295.0) {
      e.value -= 4294967296.0;
    }
  }
  if (!p.done() && p.peek().text == "+-") {
    int col = p.column();
    p.next("+-");
    if (e.op != Op::Eq && e.op != Op::Ne) throw LineError{col, "a tolerance goes only with == or !="};
    if (e.what.is_led()) throw LineError{col, "LED states have no tolerance"};
    const Token& tol = p.next("a tolerance after '+-'");
    auto t = parse_number(tol.text);
    if (!t || *t < 0) throw LineError{tol.column, "bad tolerance " + quoted(tol.text) + " (a number, 0 or more)"};
    e.tolerance = *t;
    // Keeps the text for messages complete: `3700 +- 50`.
    e.value_text += " +- " + tol.text;
  }
  // Without either word the window and duration keep the defaults of Expectation.
  if (!p.done()) {
    std::string w = p.word({"within", "for"}, "'within' or 'for'");
    e.window = w == "within" ? Window::Within : Window::For;
    e.duration = p.duration("a duration after " + quoted(static_cast<const std::string&>(w)));
  }
  return e;
}

// `expect_text` is the check as written after `expect`, for messages.
void parse_statement(LineParser& p, Statement& s, const std::string& expect_text = {}) {
  // The condition has to come off before anything else is read. Many statements use done() to
  // decide whether an optional word follows, and `ioctl 5 if awake` would otherwise take `if` for
  // the input byte.
  s.when = p.condition();
  const Token& head = p.next("a statement");
  s.column = head.column;
  const std::string& w = head.text;
  if (w == "ac") {
    s.action = p.word({"on", "off"}, "on or off after 'ac'") == "on" ? Action::AcOn : Action::AcOff;
  } else if (w == "temperature") {
    s.action = Action::Temperature;
    s.number = p.number("temperature in degC", -55, 125);
    // More words turn the step into a ramp: `temperature 40 over 10m` changes the action and
    // stores the duration in `over`, while the target stays in `number`.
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
    std::string what = p.word({"soc", "acr", "capacity", "age", "serial", "absent", "present"},
                              "soc, acr, capacity, age, serial, absent or present");
    if (what == "soc") {
      s.action = Action::BatterySoc;
      const Token& tok = p.next("a percentage after 'battery soc'");
      std::string_view text = tok.text;
      // The percent sign is optional and comes off a view, so error messages still quote the word
      // as written. 80 and 80% both give 80.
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
    } else if (what == "serial") {
      // The monitor's 48-bit serial number: exact in a double.
      s.action = Action::BatterySerial;
      // Read with number(), since integer() would keep only the low 32 bits of a 48-bit value. The
      // whole-number check is therefore repeated here, and needs the column saved before the word
      // is consumed.
      int col = p.column();
      s.number = p.number("the monitor's serial number (48 bits)", 0, 281474976710655.0);
      if (s.number != std::floor(s.number)) throw LineError{col, "the monitor's serial number must be a whole number"};
      // A part's etched CRC byte, when it is not the one its bytes give.
      if (!p.done()) {
        p.word({"crc"}, "crc after the serial number");
        // An empty `bytes` means no CRC was given; otherwise it holds exactly this one byte.
        s.bytes.push_back(static_cast<uint8_t>(p.integer("the ROM id's CRC byte", 0, 255)));
      }
    } else {
      s.action = what == "absent" ? Action::BatteryAbsent : Action::BatteryPresent;
    }
  } else if (w == "eeprom") {
    s.action = Action::Eeprom;
    s.address = p.integer("EEPROM address", 0x20, 0x3F);
    while (!p.done()) {
      // Saved before reading, so that the error points at the first byte that does not fit. From
      // address 0x3E two bytes reach 0x40 and pass; the third makes 0x41 and is refused.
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
      // Exactly four bytes: a missing one fails in integer(), a fifth in finish().
      for (int i = 0; i < 4; ++i) s.bytes.push_back(static_cast<uint8_t>(p.integer("status byte", 0, 255)));
    }
  } else if (w == "card") {
    s.action = p.word({"insert", "remove"}, "insert or remove after 'card'") == "insert" ? Action::CardInsert : Action::CardRemove;
  } else if (w == "suspend") {
    s.action = Action::Suspend;
    if (!p.done()) {
      p.word({"during"}, "'during refresh' or nothing after 'suspend'");
      p.word({"refresh"}, "'refresh' after 'suspend during'");
      s.action = Action::SuspendInRefresh;
    }
  } else if (w == "wake") {
    s.action = Action::Wake;
  } else if (w == "page") {
    s.action = Action::Page;
    const Token& name = p.next("a page field name after 'page'");
    auto f = vh::find_page_field(name.text);
    if (!f) throw LineError{name.column, "unknown page field " + quoted(name.text) + " (battsim --fields lists them)"};
    // Offset and width are stored in the statement, so the name is not needed again when the write
    // is carried out.
    s.offset = f->offset;
    s.width = f->width;
    // The 32-bit range admits both signed values and bit patterns. The cast makes them agree:
    // 0xFFFFFFFF and -1 both store -1.
    if (f->width == 1) s.number = p.integer("a byte value", -128, 255);
    else s.number = static_cast<int32_t>(p.integer("a 32-bit value", -2147483648.0, 4294967295.0));
  } else if (w == "ioctl") {
    s.action = Action::Ioctl;
    s.number = p.integer("control code", 0, 4294967295.0);
    if (!p.done()) {
      // Tells an input byte of 0 from no input at all.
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
    std::string what = p.word({"reset-hang", "byte-stall", "monitor-vanish", "registry", "wait", "service", "eeprom"},
                              "reset-hang, byte-stall, monitor-vanish, registry, wait, service or eeprom");
    if (what == "monitor-vanish") {
      s.action = Action::FaultMonitorVanish;
      s.number = p.integer("bytes before the monitor vanishes", 0, 4294967295.0);
    } else if (what == "byte-stall" && !p.done() && p.peek().text == "after") {
      // One word of lookahead separates `fault byte-stall after N` from `fault byte-stall on`;
      // without `after`, the last branch reads on or off.
      p.next("after");
      s.action = Action::FaultByteStallAfter;
      s.number = p.integer("bytes before the stall", 0, 4294967295.0);
    } else if (what == "registry") {
      s.action = Action::FaultRegistry;
      std::string op = p.word({"create", "open", "set", "query", "delete"}, "create, open, set, query or delete");
      // The operation goes into `name` and the number of the failing call, counted from 1, into
      // `number`.
      s.name = op;
      s.number = p.integer("which call of it fails (1: the next)", 1, 1000000);
    } else if (what == "eeprom") {
      s.action = Action::FaultEeprom;
      s.address = p.integer("EEPROM address", 0x20, 0x3F);
      s.bytes.push_back(static_cast<uint8_t>(p.integer("EEPROM byte", 0, 255)));
    } else if (what == "wait") {
      s.action = Action::FaultWait;
    } else if (what == "service") {
      s.action = Action::FaultService;
      s.name = p.word({"VirtualAlloc", "VirtualCopy", "InterruptInitialize", "CreateThread"},
                      "VirtualAlloc, VirtualCopy, InterruptInitialize or CreateThread");
      s.number = p.integer("which call of it fails (1: the next)", 1, 1000000);
    } else {
      s.action = what == "reset-hang" ? Action::FaultResetHang : Action::FaultByteStall;
      // On and off are carried as 1 and 0 in `number`, as these two faults share one action for
      // both.
      s.number = p.word({"on", "off"}, "on or off after 'fault " + what + "'") == "on" ? 1 : 0;
    }
  } else if (w == "one-wire") {
    p.word({"clock"}, "'clock' after 'one-wire'");
    s.action = Action::OneWireClock;
    s.number = p.integer("the 1-Wire master's input clock in Hz", 1000000, 100000000);
  } else if (w == "request") {
    s.action = Action::Request;
    s.number = p.integer("request bits of EventFlags (1, 2, 4)", 0, 7);
  } else if (w == "clients") {
    s.action = Action::Clients;
    s.number = p.integer("the burst's seed", 0, 9007199254740991.0);
  } else if (w == "expect") {
    s.action = Action::Expect;
    // Held by a shared pointer: lay_out copies the statement for every repetition, and the copies
    // refer to this one Expectation. It must not be changed for a single repetition.
    auto e = std::make_shared<Expectation>(parse_expectation(p));
    e->text = expect_text;
    s.expect = std::move(e);
  } else if (w == "end") {
    s.action = Action::End;
  } else if (w == "show") {
    p.word({"page"}, "'page' after 'show'");
    s.action = Action::ShowPage;
  } else {
    throw LineError{head.column, "unknown word " + quoted(w)};
  }
  // One check for every statement, so the branches above need not look for words left over.
  p.finish();
}

// check_placement refuses these after an `at`. A new action that makes sense only before the start
// has to be added here, or it will be accepted in the timeline.
bool setup_only(Action a) {
  return a == Action::BatteryCapacity || a == Action::Eeprom || a == Action::AdcIdeal ||
         a == Action::SspIdeal || a == Action::BatteryAge || a == Action::Brownout ||
         a == Action::BatterySerial || a == Action::FaultService || a == Action::OneWireClock;
}

// What may be made to wait for an awake or powered handheld: what a program
// or another component does, which runs only then.
bool may_have_condition(Action a) {
  return is_client_call(a) || a == Action::Page || a == Action::Request || a == Action::Clients;
}

// Where a statement may stand: setup statements before the first `at`, and
// some only there; client calls, the power button and windows only timed.
void check_placement(const Statement& s) {
  // Comes first, so a client call in the setup with `if awake` is told about the condition rather
  // than about its missing time.
  if (s.when != Condition::Always && (s.setup || !may_have_condition(s.action))) {
    throw LineError{s.column, "'if awake' and 'if powered' go only with a timed client call, clients, page or request"};
  }
  if (s.setup) {
    if (s.action == Action::End) throw LineError{s.column, "'end' needs a time: at TIME end"};
    if (s.action == Action::Request || s.action == Action::Clients) {
      throw LineError{s.column,
                      std::string(action_name(s.action)) + " asks the loaded driver: give it a time with 'at TIME'"};
    }
    if (is_client_call(s.action)) {
      throw LineError{s.column, std::string(action_name(s.action)) +
                                    " is a client call of the loaded driver: give it a time with 'at TIME'"};
    }
    if (s.action == Action::Suspend || s.action == Action::Wake || s.action == Action::SuspendInRefresh) {
      throw LineError{s.column, "the power button needs a running system: give it a time with 'at TIME'"};
    }
    // A check at a single moment may stand in the setup; one with `within` or `for` may not.
    if (s.action == Action::Expect && s.expect->window != Window::Now) {
      throw LineError{s.column, "a check over a window needs a start: at TIME expect ..."};
    }
  } else if (setup_only(s.action)) {
    throw LineError{s.column, std::string(action_name(s.action)) + " is setup only: write it before the first 'at', without a time"};
  }
}

// Words are joined by single spaces, so the original spacing is lost and the text is the same
// however the line was laid out.
std::string joined(const std::vector<Token>& tokens, size_t from) {
  std::string out;
  for (size_t i = from; i < tokens.size(); ++i) out += (out.empty() ? "" : " ") + tokens[i].text;
  return out;
}

// A check's text after `expect`, when the statement at `start` is one.
std::string expect_text(const std::vector<Token>& tokens, size_t start) {
  // Taken from the tokens, not from the parser, so a trailing condition is part of the text as
  // well. The bounds test covers `at 5s` with nothing after it.
  return start < tokens.size() && tokens[start].text == "expect" ? joined(tokens, start + 1) : std::string();
}

constexpr int kMaxIncludeDepth = 16;

// Reads a scenario file and the files it includes, in reading order, into one
// scenario; a repeated block is kept until its `done` and then laid out once
// per repetition.
class ScenarioReader {
 public:
  // Keeps a reference to the result and fills it in place, so the result must outlive the reader.
  // One reader serves one scenario, because the counters, the open block and the timeline flag run
  // on through included files.
  explicit ScenarioReader(ParseResult& r) : r_(r) {}

  // `shown` is the name statements and errors carry (empty: the scenario's
  // own file); `path` is where it is, for resolving its includes.
  void read(std::string_view text, const std::string& shown, const std::string& path) {
    // include() calls back into read(), so the current file name is saved and put back, and the
    // path is pushed and popped around the loop. Line errors are caught inside the loop and do not
    // skip that restoring.
    std::string saved_file = file_;
    file_ = shown;
    stack_.push_back(path);
    int line_no = 0;
    size_t pos = 0;
    // The bound is inclusive so that a last line without a newline is read. The position then
    // moves to size + 1 and ends the loop. Text that ends in a newline gives one more, empty line,
    // which has no words.
    while (pos <= text.size() && !stopped_) {
      size_t nl = text.find('\n', pos);
      std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
      pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
      ++line_no;
      // One word more than allowed is asked for, so that an overlong line shows itself and
      // tokens[kMaxWords] exists for the error to point at.
      auto tokens = tokenize_line(line, kMaxWords + 1);
      if (tokens.empty()) continue;
      // Columns count from 1, so this is the place just after the last character, where a missing
      // word is reported.
      int end_column = static_cast<int>(line.size()) + 1;
      if (tokens.size() > kMaxWords) {
        error(line_no, tokens[kMaxWords].column, "more than " + std::to_string(kMaxWords) + " words in a statement");
        continue;
      }
      try {
        line_of(tokens, line_no, end_column, path);
      } catch (const LineError& e) {
        error(line_no, e.column, e.message);
      }
    }
    // The depth test leaves the block open when an included file ends inside it; the report comes
    // from the file that opened the block, at the line of its header.
    if (block_ && block_->depth == stack_.size() && !stopped_) {
      error(block_->line, block_->column, "a 'repeat' block without its 'done'");
      block_.reset();
    }
    stack_.pop_back();
    file_ = saved_file;
  }

  void finish() {
    auto& tl = r_.scenario.timeline;
    // By time, and in reading order within a time (`order` is the order they
    // were added in), without the buffer a stable sort would take.
    std::sort(tl.begin(), tl.end(),
              [](const Statement& a, const Statement& b) { return a.at != b.at ? a.at < b.at : a.order < b.order; });
    // Skipped when reading was cut short, because the timeline is then incomplete and its
    // complaints would mislead.
    if (auto end = r_.scenario.end; end && !stopped_) {
      // Nothing may be left for after the end: it would silently never run.
      const Statement* reported = nullptr;
      for (const auto& s : tl) {
        if (s.action == Action::End) continue;
        // Also late is a statement at the very time of the end but written after it.
        bool after = s.at > *end || (s.at == *end && s.order > end_order_);
        // A check lasts until its window closes: with the end at 1h, `at 59m expect ... within 2m`
        // would run to 61m and is reported.
        Nanos until = s.action == Action::Expect ? s.at + s.expect->duration : s.at;
        if (!after && until <= *end) continue;
        // A repeated statement past the end is told once, for its first repetition.
        if (reported && s.repetition > 0 && reported->line == s.line && reported->file == s.file) continue;
        reported = &s;
        std::string rep = s.repetition > 0 ? " in repetition " + std::to_string(s.repetition) + " of " +
                                                 std::to_string(s.repetitions)
                                           : "";
        if (after) {
          // Uses add() with the statement's own file, because file_ no longer names the file the
          // line came from.
          add({s.line, s.column, "this comes after the run ends (line " + std::to_string(end_line_) + ")" + rep, s.file});
        } else {
          add({s.line, s.column, "the check's window runs past the end at " + format_duration(*end) + " (line " +
                                     std::to_string(end_line_) + ")" + rep, s.file});
        }
      }
    }
    // Errors found here come after those found while reading, so the list is put in line order.
    // The scenario's own file has an empty name and sorts before the included ones; errors on the
    // same line keep the order in which they were found.
    std::stable_sort(r_.errors.begin(), r_.errors.end(), [](const ParseError& a, const ParseError& b) {
      return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
  }

 private:
  struct Block {
    int line, column;
    Nanos start, every;
    int count;
    size_t depth;                 // of includes: its `done` belongs in the same file
    std::vector<Statement> body;  // `at` is the offset in each repetition
    bool broken = false;          // its header has an error: nothing is laid out
  };

  void line_of(const std::vector<Token>& tokens, int line_no, int end_column, const std::string& path) {
    // Inside a block the rules differ: the line must be an include, a `done` or an `at` with an
    // offset. This holds in included files too, since block_ belongs to the reader and not to the
    // file.
    if (block_) {
      if (tokens[0].text == "include") {
        // The included file's lines are the block's: at OFFSET STATEMENT.
        include(tokens, end_column, path);
        return;
      }
      if (tokens[0].text == "done") {
        if (block_->depth != stack_.size()) {
          throw LineError{tokens[0].column, "'done' of a block begun in another file: end it where it began"};
        }
        LineParser(tokens, 1, end_column).finish();
        // Moved out and closed before it is laid out, so the lines after `done` are read as
        // ordinary ones even if laying out reports an error.
        Block b = std::move(*block_);
        block_.reset();
        lay_out(b);
      } else {
        block_line(tokens, line_no, end_column);
      }
      return;
    }
    if (tokens[0].text == "done") throw LineError{tokens[0].column, "'done' without a 'repeat' block"};
    if (tokens[0].text == "include") {
      include(tokens, end_column, path);
      return;
    }
    Statement s;
    s.line = line_no;
    s.file = file_;
    size_t start = 0;
    if (tokens[0].text == "at") {
      LineParser timep(tokens, 1, end_column);
      s.at = timep.duration("a time after 'at'");
      start = 2;
      // Belongs to the reader, so an `at` in an included file also ends the setup for the file
      // that included it.
      timeline_started_ = true;
      if (tokens.size() > 2 && tokens[2].text == "repeat") {
        begin_block(tokens, s.at, line_no, end_column);
        return;
      }
    } else {
      s.setup = true;
      if (timeline_started_) {
        throw LineError{tokens[0].column,
                        "setup statement after the start: put it before the first 'at', or give it a time with 'at TIME'"};
      }
    }
    // The statement is stored only after parsing, placement and the count have passed, so a line
    // with an error leaves no statement in the scenario.
    LineParser p(tokens, start, end_column);
    parse_statement(p, s, expect_text(tokens, start));
    check_placement(s);
    if (s.action == Action::End) {
      if (r_.scenario.end) throw LineError{s.column, "a second 'end' (the first is on line " + std::to_string(end_line_) + ")"};
      r_.scenario.end = s.at;
      end_line_ = s.line;
      // The order number this `end` receives a few lines below; finish() compares against it for
      // statements at the same time.
      end_order_ = order_;
    }
    count_statements(1, s.column);
    s.order = order_++;
    (s.setup ? r_.scenario.setup : r_.scenario.timeline).push_back(std::move(s));
  }

  // Counts statements as they are made (a block's body as it is read, its
  // repetitions when it is laid out) and stops the reading past the limit.
  void count_statements(size_t n, int column) {
    statements_ += n;
    if (statements_ > kMaxStatements) {
      stop(column, "the scenario makes more than " + std::to_string(kMaxStatements) +
                       " statements (repeated blocks and included files counted); nothing is run");
    }
  }
  // Past a limit nothing more is read: the error names the line that passed it.
  [[noreturn]] void stop(int column, std::string message) {
    // The flag ends the loops of all nested read() calls, while the exception reports the error at
    // the line being read in the innermost one.
    stopped_ = true;
    throw LineError{column, std::move(message)};
  }

  // at T repeat N every D
  // A header with an error still opens its block, which is then read for
  // its own errors but laid out never: its lines and its `done` are not
  // errors of their own.
  void begin_block(const std::vector<Token>& tokens, Nanos start, int line_no, int end_column) {
    LineParser p(tokens, 3, end_column);
    // Opened as broken, with count and interval still 0, and declared good in the last line of
    // this method. An exception in between therefore leaves a block that collects nothing.
    block_ = Block{line_no, tokens[0].column, start, 0, 0, stack_.size(), {}, true};
    Block& b = *block_;
    b.count = static_cast<int>(p.integer("the number of repetitions", 1, 1000000));
    p.word({"every"}, "'every' after the number of repetitions");
    int col = p.column();
    b.every = p.duration("the time between repetitions");
    // With an interval of 0 every repetition would fall on the same moment.
    if (b.every <= 0) throw LineError{col, "repetitions need a time between them greater than 0"};
    p.finish();
    b.broken = false;
  }

  // at OFFSET STATEMENT, inside a block.
  void block_line(const std::vector<Token>& tokens, int line_no, int end_column) {
    if (tokens[0].text != "at") {
      throw LineError{tokens[0].column, "a statement in a repeated block needs its offset: at OFFSET STATEMENT"};
    }
    Statement s;
    s.line = line_no;
    s.file = file_;
    // Here `at` holds the offset from the start of a repetition; lay_out turns it into a time.
    s.at = LineParser(tokens, 1, end_column).duration("an offset after 'at'");
    if (tokens.size() > 2 && tokens[2].text == "repeat") {
      throw LineError{tokens[2].column, "a repeated block cannot hold another '" + tokens[2].text + "'"};
    }
    LineParser p(tokens, 2, end_column);
    parse_statement(p, s, expect_text(tokens, 2));
    // An `end` in the body would be laid out once per repetition, but a scenario has a single end.
    if (s.action == Action::End) throw LineError{s.column, "'end' inside a repeated block: write it after 'done'"};
    check_placement(s);
    count_statements(1, s.column);
    // Lines of a broken block are still parsed, checked and counted, then dropped.
    if (!block_->broken) block_->body.push_back(std::move(s));
  }

  void lay_out(const Block& b) {
    // Must stay ahead of the arithmetic below: a broken header may have left count at 0, and the
    // unsigned count - 1 would wrap around.
    if (b.broken) return;
    // The limit test looks at what the other repetitions add: a body of 4 repeated 100 times adds
    // 4 x 99 = 396 to the 4 already counted. The std::min keeps the unsigned subtraction from
    // wrapping once the count has passed the limit.
    auto& tl = r_.scenario.timeline;
    // The body is counted once already, as it was read.
    if (b.body.size() * (static_cast<size_t>(b.count) - 1) > kMaxStatements - std::min(statements_, kMaxStatements)) {
      // Reported through error() rather than stop(), so that it points at the block's header and
      // not at the `done` being read.
      stopped_ = true;
      error(b.line, b.column, "the repeated block makes more than " + std::to_string(kMaxStatements) +
                                  " statements in all (repeated blocks and included files counted); nothing is run");
      return;
    }
    statements_ += b.body.size() * (static_cast<size_t>(b.count) - 1);
    // The last repetition's latest statement must still be a time the clock can hold.
    Nanos span = 0, latest = 0;
    for (const auto& body : b.body) latest = std::max(latest, body.at + (body.action == Action::Expect ? body.expect->duration : 0));
    // Adds up the start, all intervals but one, and the latest moment of the body, stopping at the
    // first overflow. Start 1h, 3 repetitions every 10m and a latest offset of 5m give 20m + 1h +
    // 5m = 1h25m. This bounds the times computed in the loop below.
    if (__builtin_mul_overflow(b.every, static_cast<Nanos>(b.count - 1), &span) ||
        __builtin_add_overflow(span, b.start, &span) || __builtin_add_overflow(span, latest, &span)) {
      error(b.line, b.column, "the repeated block runs past the longest time battsim can run");
      return;
    }
    for (int k = 0; k < b.count; ++k) {
      for (const auto& body : b.body) {
        Statement s = body;
        // With start 1h, interval 10m and offset 2m the copies land at 1h2m, 1h12m and 1h22m. An
        // offset may exceed the interval, so copies can be out of time order here; finish() sorts
        // them.
        s.at = b.start + b.every * k + body.at;
        // Counted from 1, since finish() takes a value above 0 as the mark of a repeated
        // statement.
        s.repetition = k + 1;
        s.repetitions = b.count;
        s.order = order_++;
        tl.push_back(std::move(s));
      }
    }
  }

  void include(const std::vector<Token>& tokens, int end_column, const std::string& path) {
    LineParser p(tokens, 1, end_column);
    const Token& name = p.next("a file name after 'include'");
    p.finish();
    std::filesystem::path target(name.text);
    // A relative name is resolved from the directory of the including file, not from the working
    // directory: `common/b.txt` in runs/a.txt means runs/common/b.txt.
    if (target.is_relative()) target = std::filesystem::path(path).parent_path() / target;
    std::string shown = target.lexically_normal().string();
    std::error_code ec;
    std::string canonical = std::filesystem::weakly_canonical(target, ec).string();
    // Compares canonical paths, so the same file reached through a link or by way of `..` is
    // recognised. The stack holds just the files open now, so including one file twice in a row is
    // no cycle.
    for (const auto& open : stack_) {
      std::error_code ec2;
      if (std::filesystem::weakly_canonical(open, ec2).string() == canonical) {
        throw LineError{name.column, "including " + quoted(name.text) + " again makes a cycle"};
      }
    }
    // The stack also holds the scenario's own file, so 16 includes may nest below it and the
    // seventeenth is refused.
    if (static_cast<int>(stack_.size()) > kMaxIncludeDepth) {
      throw LineError{name.column, "includes nest deeper than " + std::to_string(kMaxIncludeDepth)};
    }
    // Counts across the whole scenario, not per level, and before the file is read, so a failed
    // include counts as well.
    if (++includes_ > kMaxIncludes) {
      stop(name.column, "more than " + std::to_string(kMaxIncludes) + " files included in all; nothing is run");
    }
    InputText in = read_scenario_input(shown);
    if (!in.ok) throw LineError{name.column, "cannot include " + quoted(name.text) + ": " + in.error};
    included_bytes_ += in.text.size();
    if (included_bytes_ > kMaxIncludedBytes) {
      stop(name.column, "the included files are larger than 16 MiB in all; nothing is run");
    }
    // The normalised path serves both as the name in errors and as the base for the includes of
    // that file.
    read(in.text, shown, shown);
  }

  void error(int line, int column, std::string message) { add({line, column, std::move(message), file_}); }
  void add(ParseError e) {
    // Past the limit errors are counted but not kept. That can still happen after reading stops,
    // because finish() goes through the rest of the timeline.
    if (r_.errors.size() < kMaxKeptErrors) r_.errors.push_back(std::move(e));
    else ++r_.more_errors;
    // errors_stopped_reading is set only if no other limit had already stopped the reading.
    if (r_.errors.size() >= kMaxKeptErrors && !stopped_) {
      stopped_ = true;
      r_.errors_stopped_reading = true;
    }
  }

  ParseResult& r_;
  std::string file_;
  std::vector<std::string> stack_;
  // At most one block is open at a time, because block_line refuses a `repeat` inside another.
  std::optional<Block> block_;
  bool timeline_started_ = false;
  bool stopped_ = false;  // a limit was passed: nothing more is read
  size_t statements_ = 0, includes_ = 0, included_bytes_ = 0;
  int end_line_ = 0;
  int end_order_ = 0;
  // Given out when a statement is stored, so the copies of a repeated block are numbered at its
  // `done`, after the statements stored before it.
  int order_ = 0;
};

}  // namespace

ParseResult parse_scenario(std::string_view text, std::string file) {
  ParseResult r;
  r.scenario.file = file;
  // A UTF-8 byte order mark is dropped first; otherwise it would stick to the first word and shift
  // the columns of the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  ScenarioReader reader(r);
  // The empty name marks the scenario's own file in statements and errors, and format_error puts
  // the real name back. Problems in the text are returned in `errors`, so callers must look there
  // before using the scenario.
  reader.read(text, "", file);
  reader.finish();
  return r;
}

}  // namespace battsim
