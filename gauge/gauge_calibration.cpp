#include "gauge/gauge_calibration.h"

#include "driver/driver_state.h"
#include "gauge/gauge_parameters.h"
#include "gauge/monitor_memory.h"

static const int32_t kAcrMaxRaw = 32767;

static void LowerFullCurve(void) {
  int32_t i;
  for (i = 0; i < kCurvePoints; ++i) {
    g_Driver.FullTable[i] = (g_Driver.FullTable[i] * kAgeingKeptPerMille) / 1000;
  }
}

static void FormAgeingRecord(uint8_t* bytes) {
  int32_t discharge = g_Driver.LifetimeDischarge / kDischargeRecordUnit;
  int32_t i;
  bytes[kEepromFull0] = (uint8_t)((uint32_t)g_Driver.FullTable[0] >> 8);
  bytes[kEepromFull0 + 1] = (uint8_t)g_Driver.FullTable[0];
  for (i = 1; i < kCurvePoints; ++i) {
    bytes[kEepromFullSteps + i - 1] = (uint8_t)(g_Driver.FullTable[i] - g_Driver.FullTable[i - 1]);
  }
  bytes[kEepromCycles] = (uint8_t)(g_Driver.CycleCount / kCycleRecordUnit);
  bytes[kEepromDischarge] = (uint8_t)((uint32_t)discharge >> 8);
  bytes[kEepromDischarge + 1] = (uint8_t)discharge;
}

static int AgeFullCurve(void) {
  uint8_t bytes[kAgeingRecordLength];

  LowerFullCurve();
  g_Driver.RoomTempCapacity = ComputeRoomTempCapacity();
  g_Driver.CycleCount = g_Driver.LifetimeDischarge / g_Driver.DesignCapacity;
  FormAgeingRecord(bytes);

  /* If this sequence stops half-way, the shadow memory may hold some of the
   * new bytes; the next poll recalls the block before anything can program
   * it, so the lowered curve then lives in this load's state only. The next
   * measurement programs the discharge record again either way. */
  g_Driver.DischargeRecordStored = 0;

  if (GaugeRecallData(kMonitorEepromBlock0) == 0) return 0;
  if (GaugeWriteMemory(kMonitorEepromBlock0, kAgeingRecordLength, bytes) == 0) return 0;
  /* The copy waits out the programming time, so this recall reads the new
   * block rather than cells still being programmed. */
  if (GaugeCopyData(kMonitorEepromBlock0) == 0) return 0;
  if (GaugeRecallData(kMonitorEepromBlock0) == 0) return 0;
  return 1;
}

int GaugeCalibrateFullCharge(void) {
  int32_t cycles;
  int32_t acr;
  uint8_t bytes[2];

  g_Driver.ResyncFilters = 1;

  cycles = g_Driver.LifetimeDischarge / g_Driver.DesignCapacity;
  if (cycles - g_Driver.CycleCount > kAgeingCycles) {
    if (AgeFullCurve() == 0) return 0;
  }

  /* The counter restarts at the full capacity of the last measurement; the
   * peak moves with it so that the jump is not counted as discharge. */
  acr = (g_Driver.FullCapacity * g_Driver.SenseScale) / 25;
  /* The counter is 16 bits, signed: a larger value would wrap to a small
   * charge, and the next reading would start from nonsense. */
  if (acr > kAcrMaxRaw) acr = kAcrMaxRaw;
  if (acr < 0) acr = 0;
  g_Driver.AcrRaw = acr;
  g_Driver.AcrPeak = acr;
  bytes[0] = (uint8_t)((uint32_t)acr >> 8);
  bytes[1] = (uint8_t)acr;
  return GaugeWriteMemory(kMonitorAcr, 2, bytes);
}
