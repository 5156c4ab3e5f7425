#ifndef BATTMGR_CHARGE_LED_H
#define BATTMGR_CHARGE_LED_H

/* ChargeLedState values. */
enum {
  kChargeLedOff = 0,
  kChargeLedFastBlink = 1, /* charging at a low percentage */
  kChargeLedSlowBlink = 2, /* source attached, charging at a higher percentage */
  kChargeLedSteady = 3,    /* full */
  kChargeLedLowBattery = 4 /* LEDs 2 and 3 off; LED 1 left alone */
};

/* Puts ChargeLedState on the notification LEDs. Returns 0. */
int UpdateChargeLed(void);

/* Chooses the charging blink from the percentage (unless the battery is over
 * temperature), without showing it. Returns 0. */
int SetChargeLedByPercent(void);

#endif
