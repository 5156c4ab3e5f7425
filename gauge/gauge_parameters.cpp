#include "gauge/gauge_parameters.h"

#include "driver/driver_state.h"
#include "gauge/monitor_memory.h"

int32_t Interpolate(int32_t a, int32_t b, int32_t t8, int32_t d) {
  return b + ((t8 - 8 * d) * (b - a)) / 80;
}

int32_t SelectTemperatureBand(int32_t degrees) {
  int32_t band = 1;
  int32_t threshold = 10;
  while (degrees >= threshold) {
    threshold += 10;
    band += 1;
    if (threshold >= 40) break;
  }
  return band;
}

int32_t ComputeRoomTempCapacity(void) {
  return Interpolate(g_Driver.FullTable[1], g_Driver.FullTable[2], kRoomTemperatureT8, 20) -
         Interpolate(g_Driver.EmptyTable[1], g_Driver.EmptyTable[2], kRoomTemperatureT8, 20);
}

static int32_t BoundToCell(int32_t mah) { return mah > kMaxCellCapacityMah ? kMaxCellCapacityMah : mah; }

static void DecodeFirstBlock(const uint8_t* b) {
  int32_t i;
  g_Driver.FullTable[0] = BoundToCell(b[kEepromFull0] * 256 + b[kEepromFull0 + 1]);
  for (i = 1; i < kCurvePoints; ++i) {
    g_Driver.FullTable[i] = BoundToCell(g_Driver.FullTable[i - 1] + b[kEepromFullSteps + i - 1]);
  }
  g_Driver.CycleCount = b[kEepromCycles] * kCycleRecordUnit;
  g_Driver.LifetimeDischarge =
      (b[kEepromDischarge] * 256 + b[kEepromDischarge + 1]) * kDischargeRecordUnit;
}

static void DecodeSecondBlock(const uint8_t* b) {
  int32_t i;
  g_Driver.DesignCapacity = b[kEepromDesignCapacity] != 0 ? b[kEepromDesignCapacity] * 10
                                                          : kDefaultDesignCapacity;
  g_Driver.SenseScale = b[kEepromSense] != 0 ? b[kEepromSense] : kDefaultSenseScale;

  /* Both empty curves are built downward in temperature from their 40 degC
   * end; the active-empty curve is 0 there by definition. */
  g_Driver.ActiveEmptyTable[4] = 0;
  g_Driver.ActiveEmptyTable[3] = b[kEepromActiveEmpty3];
  g_Driver.ActiveEmptyTable[2] = b[kEepromActiveEmpty23] + g_Driver.ActiveEmptyTable[3];
  g_Driver.ActiveEmptyTable[1] = b[kEepromActiveEmpty12] + g_Driver.ActiveEmptyTable[2];
  g_Driver.ActiveEmptyTable[0] = b[kEepromActiveEmpty01] + g_Driver.ActiveEmptyTable[1];

  g_Driver.EmptyTable[4] = b[kEepromEmpty4];
  for (i = 3; i >= 0; --i) {
    g_Driver.EmptyTable[i] = b[kEepromEmptySteps + i] + g_Driver.EmptyTable[i + 1];
  }
}

int GaugeLoadParameters(void) {
  uint8_t b[kMonitorEepromBlockSize];

  /* A negative voltage register means the monitor is not measuring a cell. */
  if (GaugeReadMemory(kMonitorVoltage, 6, b) == 0) return 0;
  if ((b[0] & 0x80) != 0) return 0;

  if (GaugeRecallData(kMonitorEepromBlock0) == 0) return 0;
  if (GaugeReadMemory(kMonitorEepromBlock0, kMonitorEepromBlockSize, b) == 0) return 0;
  DecodeFirstBlock(b);

  if (GaugeRecallData(kMonitorEepromBlock1) == 0) return 0;
  if (GaugeReadMemory(kMonitorEepromBlock1, kMonitorEepromBlockSize, b) == 0) return 0;
  DecodeSecondBlock(b);

  g_Driver.RoomTempCapacity = ComputeRoomTempCapacity();
  return 1;
}
