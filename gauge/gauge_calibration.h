/* At a full charge the gauge takes the full point as its calibration and,
 * every 20-odd equivalent cycles, ages the full-capacity curve. */
#ifndef BATTMGR_GAUGE_CALIBRATION_H
#define BATTMGR_GAUGE_CALIBRATION_H

#include <stdint.h>

/* Ageing: every point of the full curve loses 0.6 % once more than this many
 * equivalent full cycles passed since the last step. */
static const int32_t kAgeingCycles = 20;
static const int32_t kAgeingKeptPerMille = 994;

/* The bytes the ageing step stores from 0x20: the full curve, the cycle and
 * the discharge records. */
static const int32_t kAgeingRecordLength = 9;

/* Mode 4: 1 when the accumulated-current register was written, else 0. */
int GaugeCalibrateFullCharge(void);

#endif
