/* The gauge's model of the battery: three capacity curves over temperature at
 * 0, 10, 20, 30 and 40 degC and a few scalars, all kept in the battery
 * monitor's two EEPROM blocks so that a battery carries its own model. */
#ifndef BATTMGR_GAUGE_PARAMETERS_H
#define BATTMGR_GAUGE_PARAMETERS_H

#include <stdint.h>

/* EEPROM layout, as offsets into a block read from its first address. Bytes
 * are unsigned; two-byte values are most significant byte first. */
/* First block, 0x20-0x2F. */
static const int32_t kEepromFull0 = 0;           /* 0x20-0x21 FullTable[0], mAh */
static const int32_t kEepromFullSteps = 2;       /* 0x22-0x25 FullTable[i] - [i - 1] */
static const int32_t kEepromCycles = 6;          /* 0x26 CycleCount / 10 */
static const int32_t kEepromDischarge = 7;       /* 0x27-0x28 LifetimeDischarge / 20 */
/* Second block, 0x30-0x3F. */
static const int32_t kEepromSense = 4;           /* 0x34 sense resistor, 0.25 mOhm; 0 = 100 */
static const int32_t kEepromActiveEmpty01 = 7;   /* 0x37 ActiveEmptyTable[0] - [1] */
static const int32_t kEepromActiveEmpty12 = 8;   /* 0x38 ActiveEmptyTable[1] - [2] */
static const int32_t kEepromActiveEmpty23 = 9;   /* 0x39 ActiveEmptyTable[2] - [3], and */
static const int32_t kEepromDesignCapacity = 9;  /*      DesignCapacity / 10; 0 = 1400 mAh */
static const int32_t kEepromActiveEmpty3 = 10;   /* 0x3A ActiveEmptyTable[3] */
static const int32_t kEepromEmptySteps = 11;     /* 0x3B-0x3E EmptyTable[i] - [i + 1] */
static const int32_t kEepromEmpty4 = 15;         /* 0x3F EmptyTable[4] */

/* Monitor addresses of the bytes the measurement reads and writes. */
static const uint8_t kMonitorSenseByte = 0x34;
static const uint8_t kMonitorDischargeRecord = 0x27;

static const int32_t kCurvePoints = 5;
/* The most a cell can hold: the largest design capacity its EEPROM can
 * state (a byte of 10 mAh units). A curve point above it is a damaged
 * EEPROM, not a cell; bounded here, a full charge still reads well inside
 * the 3000 mAh that the power-source evaluation takes for plausible. */
static const int32_t kMaxCellCapacityMah = 2550;
static const int32_t kDefaultSenseScale = 100;      /* 25 mOhm */
static const int32_t kDefaultDesignCapacity = 1400; /* mAh */
static const int32_t kCycleRecordUnit = 10;         /* cycles per stored unit */
static const int32_t kDischargeRecordUnit = 20;     /* mAh per stored unit */
static const int32_t kDischargeRecordStep = 5;      /* units the record moves before it is programmed */
static const int32_t kRoomTemperatureT8 = 184;      /* 23 degC in eighths of a degree */

/* Mode 0: loads the model into DriverState; 1 on success, else 0. */
int GaugeLoadParameters(void);

/* The value at t8 (1/8 degC) of the line through (d - 10 degC, a) and
 * (d degC, b), carried on past either end. */
int32_t Interpolate(int32_t a, int32_t b, int32_t t8, int32_t d);

/* Band 1..4 of the curves for a temperature in whole degrees, from the
 * temperature register's most significant byte. */
int32_t SelectTemperatureBand(int32_t degrees);

/* RoomTempCapacity from the present curves: full minus empty at 23 degC, both
 * on their 10-20 degC segment. */
int32_t ComputeRoomTempCapacity(void);

#endif
