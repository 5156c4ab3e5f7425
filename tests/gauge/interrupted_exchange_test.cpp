// A bus left in the middle of something: an exchange that a suspend cut short
// after its byte went out, and a master whose byte never completes. The next
// transaction starts with a reset, a cut Write Data never gets its missing
// bytes from the next Read ROM, nothing half-written is programmed, and a
// master that hangs counts as a failed poll.
#include <functional>

#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

constexpr int kChargerEnablePin = 65;

class InterruptedExchangeTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    LoadGaugeAndPoll();
    eeprom_before_ = Eeprom();
    shadow_before_ = Shadow();
  }
  void TearDown() override {
    hh->observers.clear();
    GaugeTest::TearDown();
  }
  // The EEPROM's first seven bytes, the curve and the cycle record, as they
  // were before the cut exchange; returns the EEPROM as it is now.
  std::vector<uint8_t> ExpectCurveAndRecordAsBefore() {
    std::vector<uint8_t> eeprom = Eeprom();
    EXPECT_EQ(std::vector<uint8_t>(eeprom.begin(), eeprom.begin() + 7),
              std::vector<uint8_t>(eeprom_before_.begin(), eeprom_before_.begin() + 7))
        << "the curve and the cycle record as they were";
    return eeprom;
  }
  // A suspend lands in the refresh while the nth byte from now is exchanged:
  // that byte reaches the monitor, and its exchange reports failure, as does
  // every later one until the next refresh begins.
  void SuspendDuringByte(uint64_t n) {
    uint64_t at = master().bytes() + n;
    hh->observers.push_back([this, at] {
      if (master().bytes() >= at) {
        hh->set_page_field(kPageEventFlags, 1,
                           hh->page_byte(kPageEventFlags) | kEventSuspendedInRefresh);
      }
    });
  }
  // A suspend lands while the monitor thread pauses after the kth reset or
  // byte from now, where a refresh spends most of its time: half a
  // millisecond after that operation completed on the bus, by when the
  // thread has seen it, acknowledged it in the companion block (whose +0x10
  // it reads back once after each) and sleeps out the 1 ms that closes it.
  // `landed` says whether it came there: the kth acknowledged, nothing newer
  // started.
  void SuspendInPauseAfter(uint64_t k, bool* landed) {
    *landed = false;
    hh->bus().set_tracing(true);
    hh->bus().clear_trace();
    const uint64_t at = Operations() + k;
    hh->observers.push_back([this, at, k, landed, armed = false]() mutable {
      if (armed || Operations() < at) return;
      armed = true;
      hh->kernel().sched.at(hh->now() + micros(500), [this, at, k, landed] {
        *landed = Operations() == at && !master().busy() && Acknowledged() == k;
        hh->set_page_field(kPageEventFlags, 1,
                           hh->page_byte(kPageEventFlags) | kEventSuspendedInRefresh);
      });
    });
  }
  uint64_t Operations() { return master().resets() + master().bytes(); }
  uint64_t Acknowledged() {
    uint64_t n = 0;
    for (const auto& a : hh->bus().trace()) {
      if (!a.write && a.kernel_va == Handheld::kCpnIntVa + 0x10) ++n;
    }
    return n;
  }
  // The next refresh begins: the flag is cleared.
  void NextRefresh() {
    hh->observers.clear();
    hh->bus().set_tracing(false);
    hh->set_page_field(kPageEventFlags, 1, 0);
  }
  // Every byte of the block but the discharge record (0x27-0x28), which each
  // measurement writes.
  static std::vector<uint8_t> WithoutRecord(std::vector<uint8_t> image) {
    image.erase(image.begin() + (0x27 - 0x20), image.begin() + (0x29 - 0x20));
    return image;
  }
  std::vector<uint8_t> eeprom_before_, shadow_before_;
};

// A measurement's record write cut after its command byte (waiting for the
// address) or after its address (waiting for data): the next poll's Read ROM
// would land as the address 0x33 and data 0xFF, on the sense byte 0x34 or on
// 0x27-0x2F, and the record's Copy Data would program the latter.
TEST_F(InterruptedExchangeTest, ACutRecordWriteCorruptsNothing) {
  const struct {
    const char* name;
    uint64_t byte;  // of the measurement: 25 reads, then CC 6C 27 and the record
  } cases[] = {{"after the command", 27}, {"after the address", 28}, {"after a data byte", 29}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_Driver.DischargeRecordStored = 0;  // this measurement writes the record
    SuspendDuringByte(c.byte);
    EXPECT_EQ(Service(1), 0);
    NextRefresh();
    ASSERT_EQ(Poll(), 1);
    ASSERT_EQ(Poll(), 1);
    EXPECT_EQ(WithoutRecord(Shadow()), WithoutRecord(shadow_before_));
    EXPECT_EQ(WithoutRecord(Eeprom()), WithoutRecord(eeprom_before_));
    EXPECT_EQ(monitor().shadow(0x34), 100) << "the sense byte";
    EXPECT_EQ(g_Driver.OneWireRecoveryPending, 0);
  }
}

// The ageing step cut in the middle of its 9-byte write: the first bytes of
// the new curve sit in the shadow memory next to the old ones. Nothing copies
// that mix into the EEPROM; the block keeps its old curve.
TEST_F(InterruptedExchangeTest, ACutAgeingStepLeavesTheStoredCurveWhole) {
  g_Driver.LifetimeDischarge = 29400;  // 21 cycles of 1400 mAh
  g_Driver.CycleCount = 0;
  const int32_t full0 = g_Driver.FullTable[0];
  SuspendDuringByte(3 + 3 + 4);  // recall, CC 6C 20, four of the nine bytes
  EXPECT_EQ(Service(4), 0);
  EXPECT_EQ(g_Driver.FullTable[0], full0 * 994 / 1000) << "the lowered curve stays in the driver";
  ASSERT_NE(monitor().shadow(0x21), eeprom_before_[1]) << "the cut left new bytes in the shadow";
  ASSERT_EQ(monitor().shadow(0x24), eeprom_before_[4]) << "and old ones after them";
  NextRefresh();
  ASSERT_EQ(Poll(), 1);
  ASSERT_EQ(Poll(), 1);
  std::vector<uint8_t> eeprom = ExpectCurveAndRecordAsBefore();
  EXPECT_EQ(WithoutRecord(Shadow()), WithoutRecord(eeprom));
}

// A suspend in the pause that closes any exchange of a poll fails the poll,
// the last exchange's pause included: the exchange asks whether the refresh
// was cut only once that pause is over, so nothing the pass goes on to do
// after the resume rests on readings from before the suspend.
TEST_F(InterruptedExchangeTest, ASuspendInThePauseAfterAnyExchangeFailsThePoll) {
  ASSERT_EQ(Poll(), 1);
  uint64_t operations = Operations();
  ASSERT_EQ(Poll(), 1);
  operations = Operations() - operations;
  ASSERT_GT(operations, 30u);
  for (uint64_t k = 1; k <= operations; ++k) {
    SCOPED_TRACE(k);
    bool landed = false;
    SuspendInPauseAfter(k, &landed);
    EXPECT_EQ(Poll(), 0);
    EXPECT_TRUE(landed);
    NextRefresh();
    ASSERT_EQ(Poll(), 1);  // the recovery
    ASSERT_EQ(Poll(), 1);  // a clean pass again
  }
}

// The cut ageing step again, and the first recovery's reset finds no presence
// pulse (the contact opens for an instant): the recovery is tried again at
// the next poll, before any measurement could copy the half-written block.
TEST_F(InterruptedExchangeTest, ARecoveryThatMissesThePresencePulseIsTriedAgain) {
  g_Driver.LifetimeDischarge = 29400;
  g_Driver.CycleCount = 0;
  SuspendDuringByte(3 + 3 + 4);
  EXPECT_EQ(Service(4), 0);
  NextRefresh();
  monitor().miss_resets(0);
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(g_Driver.OneWireRecoveryPending, 1);
  ASSERT_EQ(Poll(), 1);
  ASSERT_EQ(Poll(), 1);
  ExpectCurveAndRecordAsBefore();
}

// A Read ROM whose command byte never completes ends the poll there: no read
// slot follows it on the bus, and the poll fails after the one time-out.
TEST_F(InterruptedExchangeTest, AFailedReadRomCommandSendsNothingMore) {
  hh->bus().set_tracing(true);
  hh->bus().clear_trace();
  master().stall_bytes(0);
  EXPECT_EQ(Poll(), 0);
  int bytes_sent = 0;
  for (const auto& a : hh->bus().trace()) {
    if (a.write && a.kernel_va == OneWireMaster::kKernelVa + OneWireMaster::kData) ++bytes_sent;
  }
  EXPECT_EQ(bytes_sent, 1) << "the 0x33 alone";
  master().clear_stall();
  hh->bus().set_tracing(false);
  EXPECT_EQ(Poll(), 1);
}

// A suspend and resume that land while the measurement publishes its energy,
// after the spike filters have had this pass's samples: the resume's request
// to open the filters is for the next measurement, which lets through the
// jump the battery made while the system slept.
TEST_F(InterruptedExchangeTest, AResumeAfterTheFiltersOpensThemForTheNextMeasurement) {
  const int32_t charge = Page(kPageRemainingCharge);
  hh->bus().set_tracing(true);
  hh->bus().clear_trace();
  bool landed = false;
  std::function<void()> at_energy = [&] {
    const auto& trace = hh->bus().trace();
    if (trace.empty() || !trace.back().write ||
        trace.back().kernel_va != SharedPage::kKernelVa + kPageRemainingEnergy) {
      hh->kernel().sched.at_point(1, at_energy);
      return;
    }
    landed = true;
    // What the power entry points do: the refresh marked as cut, and the
    // filters asked to let the next samples through.
    hh->set_page_field(kPageEventFlags, 1, hh->page_byte(kPageEventFlags) | kEventSuspendedInRefresh);
    g_Driver.ResyncFilters = 1;
  };
  hh->kernel().sched.at_point(1, at_energy);
  EXPECT_EQ(Service(1), 0) << "the refresh was cut";
  ASSERT_TRUE(landed);
  NextRefresh();
  HoldAcr(static_cast<int16_t>((charge + 300) * 4));  // 300 mAh more, charged while asleep
  ASSERT_EQ(Poll(), 1);  // the recovery
  EXPECT_GT(Page(kPageRemainingCharge), charge + 290) << "the jump went through the filter";
}

// After a clean pass the Read ROM still goes out without a reset and reads
// 0xFF (the charge timer runs on); after a failed exchange the poll starts
// with a reset, and the recalls before the Read ROM keep that reading.
TEST_F(InterruptedExchangeTest, RecoveryKeepsTheRomReadingOfTheChargeTimer) {
  g_Driver.ChargeTimer = 100;
  SuspendDuringByte(27);
  g_Driver.DischargeRecordStored = 0;
  EXPECT_EQ(Service(1), 0);
  NextRefresh();
  EXPECT_EQ(g_Driver.OneWireRecoveryPending, 1);
  hh->bus().set_tracing(true);
  hh->bus().clear_trace();
  ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(g_Driver.ChargeTimer, 100u) << "the ROM read 0xFF";
  // The first thing on the bus is a reset.
  for (const auto& a : hh->bus().trace()) {
    if (!a.write || a.kernel_va < OneWireMaster::kKernelVa ||
        a.kernel_va > OneWireMaster::kKernelVa + OneWireMaster::kData) {
      continue;
    }
    EXPECT_EQ(a.kernel_va, OneWireMaster::kKernelVa + OneWireMaster::kCommand);
    EXPECT_EQ(a.value, OneWireMaster::kCmdReset);
    break;
  }
  uint64_t resets = master().resets();
  ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(master().resets() - resets, 4u) << "a clean pass: no recovery";
  EXPECT_EQ(g_Driver.ChargeTimer, 100u);
}

// A byte that never completes at the Read ROM fails the poll and counts, and
// the next poll's reset frees the master once the fault is gone.
TEST_F(InterruptedExchangeTest, AHungMasterAtTheRomReadCountsAndAResetRecoversIt) {
  g_Driver.GaugeFailCount = 50;
  master().stall_bytes(1 + 4);  // 0x33 and four ROM bytes complete
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(g_Driver.GaugeFailCount, 55u);
  master().clear_stall();
  EXPECT_EQ(Poll(), 1);
  EXPECT_EQ(g_Driver.GaugeFailCount, 0u);
}

// A master that stays hung: every poll fails and counts, and after about eight
// minutes the charger is switched off rather than left running blind.
TEST_F(InterruptedExchangeTest, AMasterThatStaysHungSwitchesTheChargerOff) {
  g_Driver.ChargeEnable = 1;
  hh->call([] { return DriveChargerEnable(); });
  master().stall_bytes(0);
  for (int failure = 1; failure <= 97; ++failure) {
    ASSERT_EQ(Poll(), 0);
    ASSERT_EQ(g_Driver.GaugeFailCount, 5u * failure);
  }
  EXPECT_EQ(g_Driver.ChargeEnable, 0);
  EXPECT_FALSE(hh->gpio().level(kChargerEnablePin));
  master().clear_stall();
  EXPECT_EQ(Poll(), 1);
  EXPECT_EQ(g_Driver.GaugeFailCount, 0u);
}

}  // namespace
}  // namespace vh::test
