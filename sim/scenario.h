// A parsed scenario: setup statements, a timeline of timed statements and the
// checks, each remembering where it was written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "sim/observables.h"

namespace battsim {

using vh::Nanos;

enum class Op { Eq, Ne, Lt, Le, Gt, Ge };
std::string_view op_text(Op op);
bool compare(double actual, Op op, double expected);
// Within a tolerance: == holds when |actual - expected| <= tolerance, != when
// it is more; the other comparisons ignore the tolerance.
bool compare(double actual, Op op, double expected, double tolerance);

enum class Window { Now, Within, For };

struct Expectation {
  Observable what;
  Op op = Op::Eq;
  double value = 0;        // an LedState's number for LEDs
  std::string value_text;  // as written, for messages
  Window window = Window::Now;
  Nanos duration = 0;
  std::shared_ptr<const Observable> against;  // compared with another observable's value at the moment
  double tolerance = 0;               // `+- TOL` of == and !=
  std::string text;                   // the check as written, after `expect`
};

enum class Action {
  AcOn, AcOff, Temperature, Load,
  BatterySoc, BatteryAcr, BatteryCapacity, BatteryAbsent, BatteryPresent, Eeprom,
  PackType, PackNone, PackPowerOn, PackPowerOff, PackStatus,
  CardInsert, CardRemove, Suspend, Wake, Page,
  Ioctl, Read, Write, SdPowerOn, SdPowerOff,
  AdcIdeal, SspIdeal, FaultResetHang, FaultByteStall, FaultMonitorVanish,
  Expect, End,
  Adapter, TemperatureRamp, BatteryAge, Brownout, ChargerThermistorOn, ChargerThermistorOff,
  BatterySerial,
  ShowPage,
  FaultByteStallAfter, FaultRegistry, FaultWait, FaultService, OneWireClock, Request, Clients,
  SuspendInRefresh, FaultEeprom,
};
// A statement that waits for the handheld's state: what a program or another
// component does happens only while it runs.
enum class Condition { Always, Awake, Powered };
// The statement's words, for messages ("battery soc", "ioctl").
std::string_view action_name(Action a);
bool is_client_call(Action a);

struct Statement {
  int line = 0;
  int column = 0;       // of the statement's first word
  bool setup = false;   // no `at`: applies before the driver loads
  Nanos at = 0;         // device time after the load
  Action action = Action::End;
  double number = 0;    // temperature, load, soc, acr, capacity, pack type, ioctl code, byte,
                        // a fault switch (1 on, 0 off), the monitor's bytes before it vanishes
  bool has_byte = false;        // ioctl's optional input byte
  uint32_t byte = 0;            // ioctl input, write
  std::vector<uint8_t> bytes;   // eeprom bytes, pack status
  uint32_t address = 0;         // eeprom
  uint32_t offset = 0;          // page field
  int width = 0;                // page field
  // A check's own part; shared by the repetitions of a repeated block, and
  // empty for every other statement.
  std::shared_ptr<const Expectation> expect;
  Nanos over = 0;               // temperature ramp
  std::string name;             // a fault's registry operation or kernel service
  Condition when = Condition::Always;  // `if awake`, `if powered`
  std::string file;             // the file it was written in, when not the scenario's own (include)
  int repetition = 0;           // 1.. within a repeated block, 0 outside one
  int repetitions = 0;          // the block's N
  int order = 0;                // place in reading order, across included files
};

struct Scenario {
  std::string file;
  std::vector<Statement> setup;     // in file order
  std::vector<Statement> timeline;  // by time, file order within a time
  std::optional<Nanos> end;         // `at TIME end`
};

}  // namespace battsim
