// A byte that never completes fails the operation it belongs to, and the
// operation puts nothing more on the bus after it: no command byte follows a
// Skip ROM that hung, no copy or recall follows an ageing write that hung, no
// Read ROM follows a recovery that failed. The master is made to hang from a
// chosen byte on; every byte after it would hang too, so each byte the driver
// still writes is one exchange too many (and a second of polling).
#include <functional>

#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

class FailedExchangeTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    LoadGaugeAndPoll();
    hh->bus().set_tracing(true);
  }
  // Bytes the driver wrote to the master's data register since the last clear.
  size_t BytesWritten() const {
    size_t n = 0;
    for (const auto& a : hh->bus().trace()) {
      if (a.write && a.kernel_va == OneWireMaster::kKernelVa + OneWireMaster::kData) ++n;
    }
    return n;
  }
  // Lets `completing` more bytes complete, then hangs every byte; runs `op`.
  int RunHangingAfter(uint64_t completing, const std::function<int()>& op) {
    hh->bus().clear_trace();
    master().stall_bytes(completing);
    int result = hh->call([&] { return op(); });
    master().clear_stall();
    return result;
  }

 public:
  // A full charge that ages the curve: more than 20 cycles since the record.
  void DueForAgeing() {
    g_Driver.CycleCount = 0;
    g_Driver.LifetimeDischarge = 30 * g_Driver.DesignCapacity;
  }
};

// Bytes of the commands, as the monitor's data sheet frames them.
constexpr uint64_t kStart = 3;                 // Skip ROM, command, address
constexpr uint64_t kParameterVoltageRead = 6;  // the voltage check's register bytes
constexpr uint64_t kBlock = 16;
constexpr uint64_t kAgeingRecord = 9;

TEST_F(FailedExchangeTest, OperationStopsAtTheByteThatHung) {
  const struct {
    const char* what;
    uint64_t completing;  // bytes that complete before the one that hangs
    std::function<int()> op;
    std::function<void(FailedExchangeTest&)> before;
  } cases[] = {
      {"Skip ROM of a read", 0, [] { uint8_t b[2]; return GaugeReadMemory(0x20, 2, b); }, {}},
      {"Skip ROM alone", 0, [] { return OneWireSkipRom(); }, {}},
      {"command byte of a copy", 1, [] { return GaugeCopyData(0x20); }, {}},
      {"address byte of a copy", 2, [] { return GaugeCopyData(0x20); }, {}},
      {"data byte of a write", kStart + 1,
       [] { const uint8_t b[2] = {1, 2}; return GaugeWriteMemory(0x30, 2, b); }, {}},
      {"first block read of the parameter load", kStart + kParameterVoltageRead + kStart + kStart + 4,
       [] { return GaugeService(0); }, {}},
      {"second block read of the parameter load",
       kStart + kParameterVoltageRead + 2 * (kStart + kStart + kBlock) - 4,
       [] { return GaugeService(0); }, {}},
      {"ageing write at a full charge", kStart + kStart + 4, [] { return GaugeService(4); },
       [](FailedExchangeTest& t) { t.DueForAgeing(); }},
      {"recall after the ageing copy", kStart + (kStart + kAgeingRecord) + kStart + 1,
       [] { return GaugeService(4); }, [](FailedExchangeTest& t) { t.DueForAgeing(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.before) c.before(*this);
    EXPECT_EQ(RunHangingAfter(c.completing, c.op), 0);
    EXPECT_EQ(BytesWritten(), c.completing + 1) << "bytes after the one that hung";
  }
}

// A failed exchange leaves the bus to be recovered by the next poll's recalls
// of both blocks; a recall that fails ends the poll before its Read ROM.
TEST_F(FailedExchangeTest, PollWhoseRecoveryFailsSendsNoReadRom) {
  const struct {
    const char* what;
    uint64_t completing;
  } cases[] = {{"first recall", 1}, {"second recall", kStart + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    master().stall_bytes(0);
    ASSERT_EQ(Poll(), 0);  // leaves the bus to be recovered
    master().clear_stall();
    EXPECT_EQ(RunHangingAfter(c.completing, [] { return GaugePoll(); }), 0);
    EXPECT_EQ(BytesWritten(), c.completing + 1);
    for (const auto& a : hh->bus().trace()) {
      if (a.write && a.kernel_va == OneWireMaster::kKernelVa + OneWireMaster::kData) {
        EXPECT_NE(a.value & 0xFF, 0x33u) << "a Read ROM after a failed recovery";
      }
    }
    // The bus recovers once the master works again.
    EXPECT_EQ(Poll(), 1);
  }
}

// A recovery cut by a suspend in this refresh fails the poll, but is not the
// bus failing by itself: it does not count towards switching the charger off.
TEST_F(FailedExchangeTest, RecoveryCutBySuspendFailsThePollWithoutCountingIt) {
  master().stall_bytes(0);
  ASSERT_EQ(Poll(), 0);  // leaves the bus to be recovered
  master().clear_stall();
  int32_t failures = g_Driver.GaugeFailCount;
  hh->call([] { PageWriteByte(kPageEventFlags, kEventSuspendedInRefresh); });
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(g_Driver.GaugeFailCount, failures);
  hh->call([] { PageWriteByte(kPageEventFlags, 0); });
  EXPECT_EQ(Poll(), 1);
}

// A write puts its bytes on the bus and not one more: the byte after the
// discharge record and the register after the accumulated current keep what
// they hold.
TEST_F(FailedExchangeTest, WritesCarryExactlyTheirBytes) {
  hh->bus().clear_trace();
  uint64_t before = master().bytes();
  const uint8_t data[2] = {0x12, 0x34};
  ASSERT_EQ(hh->call([&] { return GaugeWriteMemory(0x30, 2, data); }), 1);
  EXPECT_EQ(master().bytes() - before, kStart + 2);
  EXPECT_EQ(monitor().shadow(0x32), Ds2760::default_eeprom_image().at(0x12));

  // The first measurement of the load (in SetUp) programmed the discharge
  // record, 0x27-0x28; the byte after it is the image's still.
  EXPECT_EQ(monitor().eeprom(0x29), Ds2760::default_eeprom_image().at(0x09));
  EXPECT_EQ(monitor().shadow(0x29), Ds2760::default_eeprom_image().at(0x09));
}

}  // namespace
}  // namespace vh::test
