// A recall that does not complete fails the operation it opens: the parameter
// load that a reload request asks for keeps the request on the page and sends
// no measurement after it, and the ageing at a full charge neither programs
// its record nor restarts the counter. The master is made to hang at one of
// the recall's bytes; every byte the driver still writes after it is an
// exchange the failed recall should have stopped.
#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

// Bytes of the commands, as the monitor's data sheet frames them.
constexpr uint64_t kReadRom = 1 + 8;        // Read ROM and the ROM ID
constexpr uint64_t kVoltageRead = 3 + 6;    // Skip ROM, Read Data, address, six register bytes

struct StoppedRecallCase {
  const char* name;
  uint64_t completing;  // bytes that complete before the one that hangs
};

class StoppedRecallTest : public GaugeTest,
                          public ::testing::WithParamInterface<StoppedRecallCase> {
 protected:
  // Bytes the driver wrote to the master's data register since the trace was cleared.
  size_t BytesWritten() const {
    size_t n = 0;
    for (const auto& a : hh->bus().trace()) {
      if (a.write && a.kernel_va == OneWireMaster::kKernelVa + OneWireMaster::kData) ++n;
    }
    return n;
  }
  void StartTrace() {
    hh->bus().set_tracing(true);
    hh->bus().clear_trace();
  }
  // Every byte from this one on hangs, resets or not.
  void HangAt(const StoppedRecallCase& c, uint64_t bytes_before) {
    master().stall_bytes(bytes_before + c.completing);
  }
  std::vector<uint8_t> Eeprom(uint8_t from, int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.push_back(monitor().eeprom(from + i));
    return out;
  }
};

const StoppedRecallCase kRecallBytes[] = {
    {"SkipRom", 0},
    {"RecallCommand", 1},
    {"Address", 2},
};

// The poll that carries a reload request: Read ROM, then the load's voltage
// check, then its recall of the first block.
using StoppedLoadRecallTest = StoppedRecallTest;

TEST_P(StoppedLoadRecallTest, KeepsTheReloadRequestMeasuringNothing) {
  const StoppedRecallCase& c = GetParam();
  LoadGaugeAndPoll();
  hh->set_page_field(kPageGaugeReloadRequest, 1, 1);
  StartTrace();
  HangAt(c, kReadRom + kVoltageRead);
  EXPECT_EQ(Poll(), 0);
  master().clear_stall();
  EXPECT_EQ(hh->page_byte(kPageGaugeReloadRequest), 1) << "the request outlives a failed load";
  EXPECT_EQ(BytesWritten(), kReadRom + kVoltageRead + c.completing + 1)
      << "bytes after the one that hung";

  // Once the master works again, the next poll's recovery and load serve the request.
  ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(hh->page_byte(kPageGaugeReloadRequest), 0);
}

INSTANTIATE_TEST_SUITE_P(Bytes, StoppedLoadRecallTest, ::testing::ValuesIn(kRecallBytes),
                         [](const auto& info) { return std::string(info.param.name); });

// Full curve 1200..1320 mAh and 21 cycles discharged with no ageing recorded:
// the next full charge ages the curve, starting with a recall of the first block.
constexpr int16_t kCalibratedCounter = 1305 * 4;

using StoppedAgeingRecallTest = StoppedRecallTest;

TEST_P(StoppedAgeingRecallTest, NeitherAgesNorRestartsTheCounter) {
  const StoppedRecallCase& c = GetParam();
  LoadImage(ImageWith({{0x20, 0x04}, {0x21, 0xB0}, {0x22, 80}, {0x23, 20}, {0x24, 10},
                       {0x25, 10}, {0x26, 0}, {0x27, 0x05}, {0x28, 0xBE}}));
  hh->set_battery_temperature_c(25.0);
  LoadGaugeAndPoll();
  ASSERT_EQ(g_Driver.FullCapacity, 1305);
  ASSERT_NE(monitor().acr_register(), kCalibratedCounter);
  const std::vector<uint8_t> record = Eeprom(0x20, 16);
  const uint64_t copies = hh->eeprom_copies();
  StartTrace();
  HangAt(c, 0);
  EXPECT_EQ(Service(4), 0);
  master().clear_stall();
  EXPECT_EQ(BytesWritten(), c.completing + 1) << "bytes after the one that hung";
  EXPECT_NE(monitor().acr_register(), kCalibratedCounter) << "the counter restarted";
  EXPECT_EQ(Eeprom(0x20, 16), record);
  EXPECT_EQ(hh->eeprom_copies(), copies);
}

INSTANTIATE_TEST_SUITE_P(Bytes, StoppedAgeingRecallTest, ::testing::ValuesIn(kRecallBytes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vh::test
