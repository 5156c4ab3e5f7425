/* The charge indicator on the notification LEDs. LED 1 shows the charge
 * state; the low-battery state instead puts out LEDs 2 and 3. */
#include "charge/charge_led.h"

#include <string.h>

#include "driver/battery_page.h"
#include "driver/driver_state.h"

/* The notification-LED service belongs to API set 16, which comes up some
 * seconds after boot; before that a setting cannot be made. */
static const DWORD kNledApiSet = 16;

static const INT kNledOff = 0;
static const INT kNledOn = 1;
static const INT kNledBlink = 2;

static const LONG kFastCycleUs = 500000;
static const LONG kFastOnUs = 200000;
static const LONG kSlowCycleUs = 1000000;
static const LONG kSlowOnUs = 500000;

static void SetLed(NLED_SETTINGS_INFO* info) { (void)NLedSetDevice(NLED_SETTINGS_INFO_ID, info); }

int UpdateChargeLed(void) {
  NLED_SETTINGS_INFO info;
  if (IsAPIReady(kNledApiSet) == 0) return 0;
  memset(&info, 0, sizeof info);
  info.LedNum = 1;
  switch (g_Driver.ChargeLedState) {
    case kChargeLedOff:
      PageWriteByte(kPageChargeLedSteady, 0);
      info.OffOnBlink = kNledOff;
      break;
    case kChargeLedFastBlink:
      PageWriteByte(kPageChargeLedSteady, 0);
      info.OffOnBlink = kNledBlink;
      info.TotalCycleTime = kFastCycleUs;
      info.OnTime = kFastOnUs;
      break;
    case kChargeLedSlowBlink:
      PageWriteByte(kPageChargeLedSteady, 0);
      info.OffOnBlink = kNledBlink;
      info.TotalCycleTime = kSlowCycleUs;
      info.OnTime = kSlowOnUs;
      break;
    case kChargeLedSteady:
      PageWriteByte(kPageChargeLedSteady, 1);
      info.OffOnBlink = kNledOn;
      break;
    case kChargeLedLowBattery:
      info.LedNum = 2;
      info.OffOnBlink = kNledOff;
      SetLed(&info);
      info.LedNum = 3;
      break;
    default:
      /* No other state is ever chosen; LED 1 goes off rather than showing a
       * state nobody asked for. */
      info.OffOnBlink = kNledOff;
      break;
  }
  SetLed(&info);
  return 0;
}

int SetChargeLedByPercent(void) {
  if (PageReadByte(kPageOverTemperature) == 1) return 0;
  g_Driver.ChargeLedState = g_Driver.Percent < 50 ? kChargeLedFastBlink : kChargeLedSlowBlink;
  return 0;
}
