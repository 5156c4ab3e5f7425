// The notification-LED service of the virtual handheld: what it accepts, what
// it refuses, and what the observables read.
#include <gtest/gtest.h>

#include "driver/os_services.h"
#include "platform/handheld.h"

namespace vh {
namespace {

NLED_SETTINGS_INFO Setting(UINT led, INT mode, LONG total = 0, LONG on = 0) {
  NLED_SETTINGS_INFO s{};
  s.LedNum = led;
  s.OffOnBlink = mode;
  s.TotalCycleTime = total;
  s.OnTime = on;
  return s;
}

TEST(NotificationLedsTest, SettingsBecomeObservablesAndHistory) {
  WorldConfig config;
  config.api16_ready = 0;
  Handheld hh(config);
  const struct {
    NLED_SETTINGS_INFO s;
    const char* observable;
  } cases[] = {
      {Setting(1, 0), "off"},
      {Setting(1, 1), "on"},
      {Setting(1, 2, 500000, 200000), "fast"},
      {Setting(1, 2, 1000000, 500000), "slow"},
      {Setting(1, 2, 800000, 100000), "blink"},
      {Setting(3, 1), "on"},
  };
  EXPECT_EQ(hh.kernel().leds.observable(1), "unset");
  for (auto c : cases) {
    SCOPED_TRACE(c.observable);
    EXPECT_TRUE(hh.call([&] { return NLedSetDevice(NLED_SETTINGS_INFO_ID, &c.s); }));
    EXPECT_EQ(hh.kernel().leds.observable(c.s.LedNum), c.observable);
  }
  EXPECT_EQ(hh.kernel().leds.history().size(), std::size(cases));
  EXPECT_EQ(hh.kernel().leds.sequence(1),
            (std::vector<std::string>{"off", "on", "fast", "slow", "blink"}));
  EXPECT_EQ(hh.kernel().leds.observable(2), "unset");
}

TEST(NotificationLedsTest, RecordKeepsOffTimeAndMetaCycle) {
  WorldConfig config;
  config.api16_ready = 0;
  Handheld hh(config);
  NLED_SETTINGS_INFO s = Setting(2, 2, 1000000, 250000);
  s.OffTime = 750000;
  s.MetaCycleOn = 3;
  s.MetaCycleOff = 2;
  ASSERT_TRUE(hh.call([&] { return NLedSetDevice(NLED_SETTINGS_INFO_ID, &s); }));
  const NotificationLeds::State kept = hh.kernel().leds.history().back().state;
  EXPECT_EQ(kept.off_time_us, 750000);
  EXPECT_EQ(kept.meta_cycle_on, 3);
  EXPECT_EQ(kept.meta_cycle_off, 2);
  EXPECT_EQ(hh.kernel().leds.state(2), kept);
  EXPECT_EQ(hh.kernel().leds.observable(2), "blink");
  // The same blink in bursts is another setting, not a repeat of the plain one.
  s.MetaCycleOn = 0;
  s.MetaCycleOff = 0;
  ASSERT_TRUE(hh.call([&] { return NLedSetDevice(NLED_SETTINGS_INFO_ID, &s); }));
  EXPECT_NE(hh.kernel().leds.state(2), kept);
}

TEST(NotificationLedsTest, BadSettingsAreRefusedAndChangeNothing) {
  WorldConfig config;
  config.api16_ready = seconds(3);
  Handheld hh(config);
  auto early = Setting(1, 1);
  EXPECT_FALSE(hh.call([&] { return NLedSetDevice(NLED_SETTINGS_INFO_ID, &early); }))
      << "the service is not there before API set 16";
  hh.run_for(seconds(3));
  const NLED_SETTINGS_INFO bad[] = {
      Setting(4, 1),             // no such LED
      Setting(1, 3),             // no such mode
      Setting(1, -1),
      Setting(1, 2, 0, 0),       // a blink without a period
      Setting(1, 2, 500000, 600000),  // on longer than the period
      Setting(1, 2, 500000, -1),
  };
  for (auto s : bad) {
    EXPECT_FALSE(hh.call([&] { return NLedSetDevice(NLED_SETTINGS_INFO_ID, &s); }));
  }
  auto good = Setting(1, 1);
  EXPECT_FALSE(hh.call([&] { return NLedSetDevice(1, &good); })) << "only the settings record";
  EXPECT_EQ(hh.call([] {
    NLedSetDevice(NLED_SETTINGS_INFO_ID, nullptr);
    return GetLastError();
  }),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(hh.kernel().leds.history().empty());
  EXPECT_EQ(hh.kernel().leds.observable(1), "unset");
  EXPECT_EQ(hh.kernel().leds.refused(), std::size(bad));
}

}  // namespace
}  // namespace vh
