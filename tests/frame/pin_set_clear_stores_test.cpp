// The GPIO block's output-set and output-clear registers are write-only, and
// what a read of them returns the PXA25x manual leaves open: 0 on QEMU's
// PXA255, the pin levels or anything else on another part. Every path of the
// driver that drives pins must end with the same pins, its own and the
// platform's others, whatever those reads return: a pin is changed there by a
// store of its bit alone. A read-modify-write would store, under pin levels,
// every high pin of the bank into the clear register (and clear them all),
// and under a random word random pins.
#include <array>
#include <string>

#include "driver/battmgr.h"
#include "platform/hw/processor/pxa_boot_pins.h"
#include "platform/peers/stream_client.h"
#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

using Read = PxaGpio::WriteOnlyRead;

enum class Path {
  Initialisation, FirstQuietPass, ExternalPower, PackSupply, CardInAndOut, SlotPowerExport,
  SuspendAndResume, PackStatusQuery, PackCommandSkip
};

struct PinLevel {
  int pin;
  bool high;  // the output latch
};

struct PinPath {
  const char* name;
  Path path;
  std::vector<PinLevel> latches;  // the driver's pins, as the path leaves them
};

const PinPath kPaths[] = {
    // SSP clock, frame, transmit high; receive and external clock low; the
    // slot unpowered; the charger enabled.
    {"Initialisation", Path::Initialisation,
     {{23, true}, {24, true}, {25, true}, {26, false}, {27, false}, {60, false}, {65, true}}},
    {"FirstQuietPass", Path::FirstQuietPass, {{66, true}, {65, true}, {60, false}}},
    // A battery of up to 1600 mAh charges through GPIO 73.
    {"ExternalPower", Path::ExternalPower, {{65, true}, {68, false}, {73, true}}},
    // A powered pack of type 3 feeds the system alone, and its charge path.
    {"PackSupply", Path::PackSupply, {{59, true}, {68, false}, {73, false}, {77, true}}},
    {"CardInAndOut", Path::CardInAndOut, {{60, false}}},
    {"SlotPowerExport", Path::SlotPowerExport, {{60, true}}},
    // After the resume the port has its pins again; GPIO 42 stays parked high.
    {"SuspendResume", Path::SuspendAndResume,
     {{23, true}, {24, true}, {25, true}, {26, false}, {27, false}, {42, true}, {60, false}}},
    // The frame pin goes back to the port with its latch low.
    {"PackStatusQuery", Path::PackStatusQuery, {{23, true}, {24, false}, {25, true}}},
    {"PackCommandSkip", Path::PackCommandSkip,
     {{23, true}, {24, true}, {25, true}, {26, false}, {27, false}}},
};

struct Case {
  const PinPath* path;
  Read read;
};

std::string ReadName(Read r) {
  switch (r) {
    case Read::Zero: return "ReadZero";
    case Read::PinLevels: return "ReadPinLevels";
    case Read::Random: return "ReadRandom";
  }
  return "";
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.path->name << " " << ReadName(c.read); }

// Every pin's direction, function and latch, as a later reader finds them.
struct PinState {
  std::array<bool, PxaGpio::kPins> output{}, latch{};
  std::array<int, PxaGpio::kPins> function{};
};

class PinSetClearStoresTest : public MonitorTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    hh->gpio().set_write_only_read(GetParam().read, &hh->random());
  }

  void ControlCode(DWORD code) {
    hh->call([this, code] {
      peers::StreamClient client(*hh);
      ASSERT_TRUE(client.open());
      BYTE out[4] = {};
      DWORD returned = 0;
      EXPECT_TRUE(client.io_control(code, nullptr, 0, out, sizeof out, &returned));
      client.close();
    });
  }

  void Run(Path path) {
    StartMonitor();
    switch (path) {
      case Path::Initialisation: break;
      case Path::FirstQuietPass: hh->run_for(seconds(6)); break;
      case Path::ExternalPower:
        hh->set_external_power(true);
        hh->run_for(seconds(6));
        break;
      case Path::PackSupply:
        hh->set_pack_type(3);
        hh->set_pack_power(true);
        hh->run_for(seconds(6));
        break;
      case Path::CardInAndOut:
        hh->run_for(seconds(6));  // device activation is ready
        hh->insert_card();
        hh->run_for(seconds(2));
        ASSERT_TRUE(hh->sd_driver_loaded());
        ASSERT_TRUE(hh->gpio().latch(60)) << "the slot powered for its card";
        hh->remove_card();
        hh->run_for(seconds(2));
        ASSERT_FALSE(hh->sd_driver_loaded());
        break;
      case Path::SlotPowerExport:
        hh->call([] { SetSDMMCPower(0); });
        ASSERT_FALSE(hh->gpio().latch(60));
        hh->call([] { SetSDMMCPower(1); });
        break;
      case Path::SuspendAndResume:
        Suspend();
        for (int pin : {23, 24, 25, 26, 42}) EXPECT_TRUE(hh->gpio().latch(pin)) << "parked high: " << pin;
        hh->run_for(seconds(2));
        Resume();
        break;
      case Path::PackStatusQuery:
        hh->option_pack().attach();
        ControlCode(0);
        break;
      case Path::PackCommandSkip:
        hh->option_pack().attach();
        ControlCode(0);  // the frame pin taken from the port and given back first
        ControlCode(12);
        break;
    }
    RunUntilIdle(seconds(10));
  }

  PinState Pins() {
    PinState s;
    for (int pin = 0; pin < PxaGpio::kPins; ++pin) {
      s.output[pin] = hh->gpio().is_output(pin);
      s.latch[pin] = hh->gpio().latch(pin);
      s.function[pin] = hh->gpio().alternate_function(pin);
    }
    return s;
  }
};

TEST_P(PinSetClearStoresTest, PinsEndAsThePathDrivesThem) {
  Run(GetParam().path->path);
  for (const PinLevel& p : GetParam().path->latches) {
    EXPECT_EQ(p.high, hh->gpio().latch(p.pin)) << "GPIO " << p.pin;
  }
  // The platform's other pins keep what the boot loader and their drivers set.
  for (const BootPin& p : kBootPins) {
    if (p.pin == 59) continue;  // the pack-supply line, the driver's to drive
    EXPECT_EQ(p.output, hh->gpio().is_output(p.pin)) << "GPIO " << p.pin;
    if (p.output) {
      EXPECT_EQ(p.high, hh->gpio().latch(p.pin)) << "GPIO " << p.pin;
    }
    EXPECT_EQ(p.function, hh->gpio().alternate_function(p.pin)) << "GPIO " << p.pin;
  }
  // And the fixture checks at its end that no store changed a bit of another's.
}

// The same path on a block whose write-only registers read 0 leaves every
// pin as it does here.
class PinStoresAgainstZeroTest : public PinSetClearStoresTest {};

TEST_P(PinStoresAgainstZeroTest, EveryPinAsWithZeroReads) {
  Run(GetParam().path->path);
  const PinState here = Pins();
  TearDown();
  SetUp();
  hh->gpio().set_write_only_read(Read::Zero);
  Run(GetParam().path->path);
  const PinState reference = Pins();
  for (int pin = 0; pin < PxaGpio::kPins; ++pin) {
    EXPECT_EQ(reference.output[pin], here.output[pin]) << "direction of GPIO " << pin;
    EXPECT_EQ(reference.latch[pin], here.latch[pin]) << "latch of GPIO " << pin;
    EXPECT_EQ(reference.function[pin], here.function[pin]) << "function of GPIO " << pin;
  }
}

std::vector<Case> Cases(std::initializer_list<Read> reads) {
  std::vector<Case> out;
  for (const PinPath& p : kPaths) {
    for (Read r : reads) out.push_back({&p, r});
  }
  return out;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.path->name) + "_" + ReadName(info.param.read).substr(4);
}

INSTANTIATE_TEST_SUITE_P(Paths, PinSetClearStoresTest,
                         ::testing::ValuesIn(Cases({Read::Zero, Read::PinLevels, Read::Random})), CaseName);
INSTANTIATE_TEST_SUITE_P(Paths, PinStoresAgainstZeroTest,
                         ::testing::ValuesIn(Cases({Read::PinLevels, Read::Random})), CaseName);

}  // namespace
}  // namespace vh::test
