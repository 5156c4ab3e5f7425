// The SSP port and the option pack's controller, driven through the bus
// without the driver: what the port exchanges under each set-up and pin
// state, and what the pack's memory and command channel do with the frames.
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Op = OptionPack::Operation;

// The low twelve bits are offsets from the GPIO base: direction, output set, output clear, and the
// alternate functions of pins 16-31, two bits per pin.
constexpr uint32_t kSsp = Handheld::kSspVa, kGpio = Handheld::kGpioVa;
constexpr uint32_t kGpdr0 = 0x0C, kGpsr0 = 0x18, kGpcr0 = 0x24, kGafr0U = 0x58;
// In 0x5A8000 the two-bit fields of pins 23, 24 and 25 hold 2 and those of pins 26 and 27 hold 1.
// The direction mask sets bits 23-25, so clock, frame and transmit are outputs.
constexpr uint32_t kSspPinFunctions = 0x5A8000, kSspOutputs = 0x03800000;
constexpr uint32_t kSpi8Bit = 0x1F87;

class SspPackModelTest : public HandheldTest {
 public:  // the pin cases below call the helpers
  void SetUp() override {
    HandheldTest::SetUp();
    hh->option_pack().attach();
    // Address 0x05 holds 0x66, unlike both an empty load (0) and the floating line (0xFF), so a
    // read there tells the three apart.
    hh->option_pack().load_memory(0x05, {0x66});
    WirePins();
    Write(kSsp + PxaSsp::kSscr0, kSpi8Bit);
  }
  void Write(uint32_t va, uint32_t v) { hh->bus().write32(va, v); }
  uint32_t Read(uint32_t va) { return hh->bus().read32(va); }
  void WirePins() {
    Write(kGpio + kGafr0U, kSspPinFunctions);
    Write(kGpio + kGpdr0, kSspOutputs);
  }
  // Gives pin 23-27 plain GPIO function 0.
  void PlainPin(int pin) { Write(kGpio + kGafr0U, Read(kGpio + kGafr0U) & ~(3u << (2 * (pin - 16)))); }
  // The set and clear registers act only on bits written as 1, so a single-bit store leaves the
  // other latches alone. The level reaches the line only while the pin is a plain output.
  void Latch(int pin, bool high) { Write(kGpio + (high ? kGpsr0 : kGpcr0), 1u << pin); }
  // A store, then a load once the frame has shifted in (a frame takes its
  // bits' time; a load before that does not find it).
  uint8_t Exchange(uint8_t b) {
    Write(kSsp + PxaSsp::kSsdr, b);
    // A port that exchanges nothing has no frame to wait for; the load below still happens, and
    // counts as an empty one.
    if (hh->ssp().exchanges_bytes()) hh->run_for(hh->ssp().frame_time());
    return static_cast<uint8_t>(Read(kSsp + PxaSsp::kSsdr));
  }
  // One load per store keeps the two in step: in[i] is what came back during frame i.
  Bytes ExchangeAll(const Bytes& out) {
    Bytes in;
    for (uint8_t b : out) in.push_back(Exchange(b));
    return in;
  }
  // The memory answers during the third frame, whose sent byte only clocks the data out; hence
  // index 2.
  uint8_t ReadAt(uint8_t address) { return ExchangeAll({0x03, address, 0x00})[2]; }
  // Sends no write-enable and does not wait for programming to end: callers do both where the test
  // needs them.
  void WriteAt(uint8_t address, uint8_t value) { ExchangeAll({0x02, address, value}); }
  void Settle() { hh->run_for(OptionPack::kWriteCycle); }
  OptionPack& pack() { return hh->option_pack(); }
};

struct SetupCase {
  const char* name;
  uint32_t sscr0;
  bool exchanges;
};

class PortSetup : public SspPackModelTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(PortSetup, ExchangesOnlyWhenEnabledFor8BitSpiOnItsOwnClock) {
  // Replaces the working set-up that SetUp stored, leaving the pins wired, so only the port's
  // configuration decides the outcome.
  Write(kSsp + PxaSsp::kSscr0, GetParam().sscr0);
  uint8_t answer = ReadAt(0x05);
  if (GetParam().exchanges) {
    EXPECT_EQ(0x66, answer);
    EXPECT_EQ(3u, hh->ssp().frames().size());
  } else {
    EXPECT_EQ(0u, hh->ssp().frames().size());
    // ReadAt makes three stores and three loads: each store is dropped and each load finds the
    // FIFO empty and yields 0.
    EXPECT_EQ(3u, hh->ssp().dropped_stores());
    EXPECT_EQ(3u, hh->ssp().empty_loads());
    EXPECT_EQ(0, answer);
    EXPECT_TRUE(pack().operations().empty());
  }
}

// Each refused value changes one field of 0x1F87: 0x1F07 clears the enable bit, 0x1F8F has size 15
// for 16 bits, 0x1F97 selects another frame format, and 0x1FC7 sets the external clock bit. 0x0087
// only zeroes the divider, so it still exchanges.
INSTANTIATE_TEST_SUITE_P(Sscr0, PortSetup,
                         ::testing::Values(SetupCase{"Spi8Bit57k6", 0x1F87, true},
                                           SetupCase{"Spi8BitFastest", 0x0087, true},
                                           SetupCase{"Disabled", 0x1F07, false},
                                           SetupCase{"SixteenBit", 0x1F8F, false},
                                           SetupCase{"TiFormat", 0x1F97, false},
                                           SetupCase{"ExternalClock", 0x1FC7, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PinCase {
  const char* name;
  // Runs after SetUp has wired every pin, so a case states only its departure from that.
  std::function<void(SspPackModelTest*)> change;
  bool pack_reads;  // the pack's memory performs the read
  uint8_t answer;   // what the port loads for the data frame
};

class PortPins : public SspPackModelTest, public ::testing::WithParamInterface<PinCase> {};

TEST_P(PortPins, CarryThePortOnlyInTheirAlternateFunction) {
  GetParam().change(this);
  EXPECT_EQ(GetParam().answer, ReadAt(0x05));
  // Separates the two directions: with the receive pin lost the pack still performs the read, but
  // the port loads 0xFF.
  EXPECT_EQ(GetParam().pack_reads ? 1u : 0u, pack().operations().size());
}

INSTANTIATE_TEST_SUITE_P(
    Gpio, PortPins,
    ::testing::Values(
        PinCase{"AllWired", [](SspPackModelTest*) {}, true, 0x66},
        PinCase{"ClockPinPlain", [](SspPackModelTest* t) { t->PlainPin(23); }, false, 0xFF},
        PinCase{"TransmitPinPlainLow",
                [](SspPackModelTest* t) {
                  t->PlainPin(25);
                  t->Latch(25, false);
                },
                false, 0xFF},
        PinCase{"ReceivePinPlain", [](SspPackModelTest* t) { t->PlainPin(26); }, true, 0xFF},
        PinCase{"ReceivePinAsOutput", [](SspPackModelTest* t) { t->Write(kGpio + kGpdr0, kSspOutputs | (1u << 26)); },
                true, 0xFF},
        PinCase{"FramePinHeldHigh",
                [](SspPackModelTest* t) {
                  t->PlainPin(24);
                  t->Latch(24, true);
                },
                false, 0xFF},
        PinCase{"FramePinHeldLow",
                [](SspPackModelTest* t) {
                  t->PlainPin(24);
                  t->Latch(24, false);
                },
                true, 0x66}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SspPackModelTest, NoPackReadsTheFloatingLine) {
  pack().detach();
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF}), ExchangeAll({0x03, 0x05, 0x00}));
  // A different idle level shows that the 0xFF above came from the undriven line.
  hh->ssp().set_floating_value(0x00);
  EXPECT_EQ(0x00, ReadAt(0x05));
  EXPECT_TRUE(pack().operations().empty());
}

TEST_F(SspPackModelTest, WriteTakesEffectOnlyAfterAWriteEnable) {
  WriteAt(0x07, 0x11);
  EXPECT_EQ(0x00, pack().memory(0x07));
  ASSERT_EQ(1u, pack().operations().size());
  EXPECT_EQ(Op::WriteIgnored, pack().operations()[0].kind);

  Exchange(0x06);
  EXPECT_TRUE(pack().write_enabled());
  WriteAt(0x07, 0x22);
  EXPECT_EQ(0x22, pack().memory(0x07));
  EXPECT_FALSE(pack().write_enabled()) << "a write uses up the write-enable";

  // With programming finished, the next write can be refused only for want of a write-enable.
  Settle();
  WriteAt(0x07, 0x33);
  EXPECT_EQ(0x22, pack().memory(0x07));

  // Arms the memory again just before the detach; the contents do survive it, as 0x22 is still
  // there afterwards.
  Exchange(0x06);
  pack().detach();
  pack().attach();
  WriteAt(0x07, 0x44);
  EXPECT_EQ(0x22, pack().memory(0x07)) << "the write-enable does not survive a detach";
}

TEST_F(SspPackModelTest, MemoryIgnoresFramesWhileItProgramsAByte) {
  Exchange(0x06);
  WriteAt(0x07, 0x22);
  // There is no Settle before this read, so its three frames fall inside the write cycle and are
  // counted as ignored.
  EXPECT_EQ(0xFF, ReadAt(0x07));
  EXPECT_EQ(3u, pack().frames_ignored_while_programming());
  Settle();
  EXPECT_EQ(0x22, ReadAt(0x07));
}

TEST_F(SspPackModelTest, StatusIsHeardOnlyWithTheFramePinHeldHigh) {
  pack().set_status(0x0A, 0x0B, 0x0C, 0x0D);
  // Three command bytes, then zeros that clock the reply out; the four status bytes come back in
  // frames 6 to 9.
  const Bytes command = {0xA1, 0x20, 0x20, 0, 0, 0, 0, 0, 0, 0};
  auto answers = [&] {
    Bytes in = ExchangeAll(command);
    return Bytes(in.begin() + 6, in.end());
  };
  // With the port's frame the memory is selected and owns the pack's output.
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF}), answers());
  // As a plain output latched high, the pin no longer selects the memory, which leaves the pack's
  // output to the controller.
  PlainPin(24);
  Latch(24, true);
  EXPECT_EQ((Bytes{0x0A, 0x0B, 0x0C, 0x0D}), answers());
  // The operations list was not cleared between the two queries, so it holds both, including the
  // one whose answer was lost.
  size_t status_commands = 0;
  for (const auto& op : pack().operations()) status_commands += op.kind == Op::StatusCommand;
  EXPECT_EQ(2u, status_commands) << "the controller hears the command either way";
}

TEST_F(SspPackModelTest, FrameStartInsideAMemoryCommandStartsNothing) {
  Exchange(0x06);
  // Here 0xA1 is the address and the first 0x10 the data of a write, so the run 0xA1 0x10 0x10
  // must not be taken for the controller's command.
  ExchangeAll({0x02, 0xA1, 0x10, 0x10, 0x10});
  EXPECT_EQ(0x10, pack().memory(0xA1));
  for (const auto& op : pack().operations()) EXPECT_NE(Op::Command10, op.kind);
  // Once programming is over, the same three bytes open a sequence of their own and are
  // recognised.
  Settle();
  ExchangeAll({0xA1, 0x10, 0x10, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Op::Command10, pack().operations().back().kind);
}

}  // namespace
}  // namespace vh::test
