// The gauge poll: the Read ROM without a reset and the charge timer, the
// parameter load it asks for, and the count of failed measurements that
// switches the charger off.
#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

constexpr int kChargerEnablePin = 65;

class GaugePollTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    LoadGauge();
  }
  uint8_t ReloadRequest() { return hh->page_byte(kPageGaugeReloadRequest); }
};

TEST_F(GaugePollTest, FirstPollLoadsTheModelThenMeasures) {
  ASSERT_EQ(ReloadRequest(), 1);
  ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(ReloadRequest(), 0);
  EXPECT_EQ(g_Driver.SenseScale, 100);
  EXPECT_GT(Page(kPageBatteryVoltage), 3000);
  uint64_t resets = master().resets();
  ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(master().resets() - resets, 4u) << "a measurement alone, no second load";
}

// The request byte asks for a load with the value 1 only: any other value a
// component leaves there (0 after a load, or a stray byte) is no request,
// and the poll measures alone and leaves the byte as it found it.
TEST_F(GaugePollTest, OnlyTheValueOneAsksForALoad) {
  ASSERT_EQ(Poll(), 1);
  for (uint8_t value : {0x00, 0x02, 0x03, 0x11, 0x81, 0xFF}) {
    SCOPED_TRACE(testing::Message() << "request byte 0x" << std::hex << int(value));
    hh->set_page_field(kPageGaugeReloadRequest, 1, value);
    g_Driver.SenseScale = 90;  // a load would read 100 from the pack again
    uint64_t resets = master().resets();
    ASSERT_EQ(Poll(), 1);
    EXPECT_EQ(master().resets() - resets, 4u) << "a measurement alone";
    EXPECT_EQ(g_Driver.SenseScale, 90);
    EXPECT_EQ(ReloadRequest(), value);
  }
  hh->set_page_field(kPageGaugeReloadRequest, 1, 1);
  ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(g_Driver.SenseScale, 100);
  EXPECT_EQ(ReloadRequest(), 0);
}

TEST_F(GaugePollTest, RomByteDecidesWhetherTheChargeTimerRestarts) {
  ASSERT_EQ(Poll(), 1);
  g_Driver.ChargeTimer = 100;
  // The previous pass left the monitor waiting for a reset: the ROM reads 0xFF.
  ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(g_Driver.ChargeTimer, 100u);
  // Right after a reset the monitor takes the Read ROM: family code 0x30.
  hh->call([] { return OneWireReset(); });
  ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(g_Driver.ChargeTimer, 0u);
}

// Only the family code, the first byte on the bus, decides: a monitor whose
// serial number starts (or ends) with 0xFF restarts the timer as any other
// does; only a monitor that reads 0xFF throughout leaves it running.
class GaugePollSerialTest : public GaugeTest, public testing::WithParamInterface<uint64_t> {
 protected:
  void SetUp() override {
    config.battery_serial = GetParam();
    GaugeTest::SetUp();
    LoadGauge();
  }
};

TEST_P(GaugePollSerialTest, OnlyTheFamilyCodeDecidesIfTheChargeTimerRestarts) {
  ASSERT_EQ(monitor().rom_id()[1], static_cast<uint8_t>(GetParam())) << "the serial's first byte";
  ASSERT_EQ(Poll(), 1);
  g_Driver.ChargeTimer = 100;
  hh->call([] { return OneWireReset(); });  // the monitor takes the next Read ROM
  ASSERT_EQ(Poll(), 1);
  EXPECT_EQ(g_Driver.ChargeTimer, 0u);
}

INSTANTIATE_TEST_SUITE_P(Serials, GaugePollSerialTest,
                         testing::Values(Ds2760::kDefaultSerial, 0x0000A1B2C3FFull, 0xFF00000000FFull,
                                         0xFFFFFFFFFFFFull));

// Every byte of the ROM id after the family code may hold any value, 0x00
// and 0xFF included, in the serial and in the CRC the part carries: the poll
// measures and restarts the timer all the same.
TEST_F(GaugeTest, AnyRomBytesAfterTheFamilyCodeLeaveThePollAlone) {
  const struct {
    uint64_t serial;
    uint8_t crc;
  } kRoms[] = {
      {0x000000000000ull, 0x00}, {0xFFFFFFFFFFFFull, 0xFF}, {0x00FF00FF00FFull, 0x00},
      {0xFF00FF00FF00ull, 0xFF}, {0x000000000000ull, 0xFF}, {0xFFFFFFFFFFFFull, 0x00},
  };
  for (const auto& r : kRoms) {
    SCOPED_TRACE(testing::Message() << std::hex << r.serial << " crc " << int(r.crc));
    TearDown();
    SetUp();
    monitor().set_serial(r.serial);
    monitor().set_rom_crc(r.crc);
    LoadGauge();
    ASSERT_EQ(monitor().rom_id()[7], r.crc);
    ASSERT_EQ(Poll(), 1);
    g_Driver.ChargeTimer = 100;
    hh->call([] { return OneWireReset(); });  // the monitor takes the next Read ROM
    ASSERT_EQ(Poll(), 1);
    EXPECT_EQ(g_Driver.ChargeTimer, 0u);
    EXPECT_GT(Page(kPageBatteryVoltage), 3000);
  }
}

TEST(BatterySerialTest, TheWorldsSerialIsTheRomIdsWithItsCrc) {
  WorldConfig config;
  config.battery_serial = 0x123456789ABCull;
  Handheld hh(config);
  const auto& rom = hh.battery_monitor().rom_id();
  EXPECT_EQ(rom[0], 0x30) << "the family code";
  EXPECT_EQ(rom[1], 0xBC);
  EXPECT_EQ(rom[6], 0x12);
  EXPECT_EQ(rom[7], Ds2760::crc8(rom.data(), 7));
  EXPECT_EQ(hh.battery_monitor().serial(), 0x123456789ABCull);
  EXPECT_THROW(hh.battery_monitor().set_serial(1ull << 48), std::invalid_argument);
  EXPECT_EQ(hh.battery_monitor().serial(), 0x123456789ABCull) << "unchanged";
}

TEST_F(GaugePollTest, FailedRomExchangeStopsThePoll) {
  g_Driver.GaugeFailCount = 50;
  master().stall_bytes(1 + 4);  // 0x33 and four ROM bytes complete
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(g_Driver.GaugeFailCount, 55u) << "a master that does not complete counts";
  EXPECT_EQ(ReloadRequest(), 1);
  EXPECT_EQ(master().resets(), 0u) << "no parameter load, no measurement";
}

TEST_F(GaugePollTest, RomExchangeCutBySuspendStopsThePollUncounted) {
  g_Driver.GaugeFailCount = 50;
  hh->set_page_field(kPageEventFlags, 1, kEventSuspendedInRefresh);
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(g_Driver.GaugeFailCount, 50u);
  EXPECT_EQ(master().resets(), 0u) << "no parameter load, no measurement";
}

TEST_F(GaugePollTest, NoMeasurementBeforeASuccessfulLoad) {
  g_Driver.GaugeFailCount = 50;
  hh->set_battery_present(false);
  const int32_t voltage_before = Page(kPageBatteryVoltage);  // what the page's RAM held
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(Poll(), 0);
    EXPECT_EQ(ReloadRequest(), 1);
  }
  EXPECT_EQ(g_Driver.GaugeFailCount, 65u) << "a failed load counts as a failed measurement";
  EXPECT_EQ(Page(kPageBatteryVoltage), voltage_before) << "nothing published";
  EXPECT_EQ(master().resets(), 3u) << "each pass stopped at the load's first reset";
  hh->set_battery_present(true);
  EXPECT_EQ(Poll(), 1);
  EXPECT_EQ(ReloadRequest(), 0);
  EXPECT_EQ(g_Driver.GaugeFailCount, 0u);
}

TEST_F(GaugePollTest, LongGaugeFailureSwitchesTheChargerOff) {
  ASSERT_EQ(Poll(), 1);
  g_Driver.ChargeEnable = 1;
  ASSERT_TRUE(hh->gpio().level(kChargerEnablePin));
  // The battery's contacts open: the ROM reads 0xFF, every measurement fails.
  hh->set_battery_present(false);
  for (int failure = 1; failure <= 100; ++failure) {
    ASSERT_EQ(Poll(), 0);
    ASSERT_EQ(g_Driver.GaugeFailCount, 5u * failure);
    // 96 failures make 480, not above the limit; the 97th makes 485.
    bool off = failure >= 97;
    ASSERT_EQ(g_Driver.ChargeEnable, off ? 0 : 1) << failure;
    ASSERT_EQ(hh->gpio().level(kChargerEnablePin), !off) << failure;
  }
  hh->set_battery_present(true);
  EXPECT_EQ(Poll(), 1);
  EXPECT_EQ(g_Driver.GaugeFailCount, 0u);
}

// A driver loaded while the monitor does not answer (a boot after a
// brown-out with the pack's contacts open) never loads its parameters: the
// charger line that initialisation drove high goes low all the same.
TEST_F(GaugePollTest, ALoadThatNeverSucceedsSwitchesTheChargerOff) {
  ASSERT_TRUE(hh->gpio().level(kChargerEnablePin));
  hh->set_battery_present(false);
  for (int failure = 1; failure <= 97; ++failure) {
    ASSERT_EQ(Poll(), 0);
    ASSERT_EQ(ReloadRequest(), 1);
    ASSERT_EQ(hh->gpio().level(kChargerEnablePin), failure < 97) << failure;
  }
  hh->set_battery_present(true);
  EXPECT_EQ(Poll(), 1);
  EXPECT_EQ(ReloadRequest(), 0);
  EXPECT_EQ(g_Driver.GaugeFailCount, 0u);
}

TEST(ChargerEnableTest, OnlyOneDrivesTheLineHigh) {
  Handheld hh;
  ASSERT_TRUE(hh.load_driver());
  for (int32_t value : {1, 0, 1, 2, -1}) {
    g_Driver.ChargeEnable = value;
    hh.call([] { return DriveChargerEnable(); });
    EXPECT_EQ(hh.gpio().level(kChargerEnablePin), value == 1) << value;
  }
  hh.unload_driver();
}

}  // namespace
}  // namespace vh::test
