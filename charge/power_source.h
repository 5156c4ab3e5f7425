#ifndef BATTMGR_POWER_SOURCE_H
#define BATTMGR_POWER_SOURCE_H

/* Polls the battery and evaluates the power sources; nonzero when this pass
 * produced a valid battery reading. */
int EvaluatePowerSource(void);

/* Everything after the gauge poll, on the reading the poll left in the page:
 * sources, full charge, capacity figures, plausibility and the change
 * handlers. Same result as EvaluatePowerSource. */
int EvaluatePolledReading(void);

/* The steps of one evaluation, each returning 0. */
int ReadAcPresence(int* present);  /* also publishes AcOnline */
int ReadPackPower(int* present);   /* also PackSupplyActive and GPIO 59 */
int DetectFullCharge(void);        /* publishes FullChargeDetected */
int OnAcAttached(void);
int OnAcRemoved(void);
int OnPackAttached(void);
int OnPackRemoved(void);
int SelectChargeSource(void);

/* PowerFlags bits. */
enum {
  kPowerPackPresent = 0x02,
  kPowerAcPresent = 0x08,
  kPowerPackChanged = 0x20,
  kPowerAcChanged = 0x80
};

#endif
