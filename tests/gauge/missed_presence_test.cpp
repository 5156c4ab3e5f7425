// A battery contact that opens for an instant: the monitor misses one reset
// and answers the next. The command whose reset found no presence pulse fails
// its whole gauge step there — nothing after it reaches the monitor, nothing
// is published past the point the step had reached — and the next pass does
// the work again.
#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

class MissedPresenceTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    LoadGaugeAndPoll();
    ASSERT_EQ(Poll(), 1);  // the record is stored: a pass ends with its recall
  }
  // Readings other than the last pass's, so that a publication shows.
  void NewReadings() {
    HoldVoltage(830 << 5);  // 4050 mV
    HoldTemperature(200 << 5);
  }
  // Marks every field the measurement publishes, so that a store shows.
  void MarkMeasurementFields() {
    for (uint32_t field : kMeasurementFields) hh->set_page_field(field, 4, kMark);
  }
  int MarkedFields() {
    int n = 0;
    for (uint32_t field : kMeasurementFields) n += hh->page_field(field, 4) == kMark ? 1 : 0;
    return n;
  }
  static constexpr uint32_t kMark = 0x5A5A5A5A;
  static constexpr uint32_t kMeasurementFields[] = {
      kPageBatteryVoltage, kPageBatteryTemperature, kPageBatteryCurrent, kPageBatteryDischarging,
      kPageRemainingCharge, kPageRemainingEnergy, kPageBatteryRoomTempCapacity};
};

// A measurement's commands: the registers, the sense byte twice, and the
// record (a recall, or a write and a copy when the record is to be stored).
TEST_F(MissedPresenceTest, AMeasurementStopsAtTheCommandWhoseResetWasMissed) {
  const struct {
    const char* name;
    uint64_t answered;  // resets before the missed one
    bool store_record;
    bool published;  // the readings were published before the failure
  } cases[] = {
      {"the register read", 0, false, false}, {"the first sense read", 1, false, false},
      {"the second sense read", 2, false, false}, {"the record's recall", 3, false, true},
      {"the record's write", 3, true, true},    {"the record's copy", 4, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewReadings();
    MarkMeasurementFields();
    const uint64_t copies = monitor().eeprom_copies(0);
    if (c.store_record) g_Driver.DischargeRecordStored = 0;
    monitor().miss_resets(c.answered);
    EXPECT_EQ(Service(1), 0);
    EXPECT_EQ(monitor().eeprom_copies(0), copies) << "nothing programmed";
    if (c.published) {
      EXPECT_EQ(MarkedFields(), 0) << "every reading published";
      EXPECT_EQ(Page(kPageBatteryVoltage), 4050);
    } else {
      EXPECT_EQ(MarkedFields(), 7) << "nothing published";
    }
    // The monitor ignores the bus after a reset it missed: the next poll's
    // Read ROM, which follows no reset, reads 0xFF and leaves the timer.
    g_Driver.ChargeTimer = 100;
    ASSERT_EQ(Poll(), 1);
    EXPECT_EQ(g_Driver.ChargeTimer, 100u);
    EXPECT_EQ(Page(kPageBatteryVoltage), 4050);
    EXPECT_EQ(monitor().eeprom_copies(0), copies + (c.store_record ? 1 : 0))
        << "the next pass stores the record";
    monitor().release_registers();
    ASSERT_EQ(Poll(), 1);
  }
}

// The parameter load's commands: the registers (is a cell there?), then each
// block's recall and read. The request stays until a load goes through.
TEST_F(MissedPresenceTest, ALoadStopsAtTheCommandWhoseResetWasMissed) {
  const char* const kCommands[] = {"the register read", "the first recall", "the first block's read",
                                   "the second recall", "the second block's read"};
  for (uint64_t answered = 0; answered < 5; ++answered) {
    SCOPED_TRACE(kCommands[answered]);
    hh->set_page_field(kPageGaugeReloadRequest, 1, 1);
    g_Driver.SenseScale = 90;  // what the load replaces
    monitor().miss_resets(answered);
    EXPECT_EQ(Poll(), 0);
    EXPECT_EQ(hh->page_byte(kPageGaugeReloadRequest), 1);
    EXPECT_EQ(g_Driver.SenseScale, 90);
    ASSERT_EQ(Poll(), 1);
    EXPECT_EQ(hh->page_byte(kPageGaugeReloadRequest), 0);
    EXPECT_EQ(g_Driver.SenseScale, 100);
  }
}

// A load whose first command finds no cell answering stops there, whatever
// its thread's stack held where the load keeps the register bytes: on a
// fresh thread nothing has yet written there, so the bytes are the stack's
// old contents, and a load that read them would go on to the recalls.
TEST_F(MissedPresenceTest, ALoadThatFailsItsRegisterReadStopsWhateverTheStackHeld) {
  for (uint32_t word : {0u, 1u, 0x7F7F7F7Fu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << "stack word " << word);
    hh->kernel().sched.set_stack_word(word);
    g_Driver.SenseScale = 90;  // what the load replaces
    monitor().miss_resets(0);
    EXPECT_EQ(hh->call([] { return GaugeLoadParameters(); }), 0);
    EXPECT_EQ(g_Driver.SenseScale, 90) << "no block was read";
    ASSERT_EQ(hh->call([] { return GaugeLoadParameters(); }), 1);
    EXPECT_EQ(g_Driver.SenseScale, 100);
  }
}

// The ageing step's commands, then the counter's write. A step that stops
// leaves the counter as the monitor has it and the filters open.
TEST_F(MissedPresenceTest, ACalibrationStopsAtTheCommandWhoseResetWasMissed) {
  const char* const kCommands[] = {"the first recall", "the write", "the copy", "the last recall",
                                   "the counter's write"};
  for (uint64_t answered = 0; answered < 5; ++answered) {
    SCOPED_TRACE(kCommands[answered]);
    g_Driver.LifetimeDischarge = 29400;  // 21 cycles of 1400 mAh: the curve ages
    g_Driver.CycleCount = 0;
    g_Driver.FullCapacity = 1300;        // the counter would be set to 5200
    HoldAcr(3000);
    monitor().miss_resets(answered);
    EXPECT_EQ(Service(4), 0);
    EXPECT_LT(monitor().acr_register(), 3010) << "the counter was not written";
    EXPECT_EQ(g_Driver.ResyncFilters, 1);
    ASSERT_EQ(Poll(), 1);
  }
}

}  // namespace
}  // namespace vh::test
