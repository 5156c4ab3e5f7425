/* The gauge's work on every monitor pass: read the battery monitor's
 * registers, convert, filter, publish, evaluate the capacity curves and keep
 * the discharge record. */
#ifndef BATTMGR_GAUGE_MEASUREMENT_H
#define BATTMGR_GAUGE_MEASUREMENT_H

#include <stdint.h>

/* Spike filters: a sample further than the window from the last accepted one
 * is rejected, unless the last accepted value is the sentinel. A real change
 * (a gap in the readings while the battery ran on) persists: the third sample
 * in a row outside the window, each within the window of the rejected one
 * before it, is accepted. */
static const int32_t kTemperatureWindow = 200;   /* 0.1 degC: 20.0 degC */
static const int32_t kTemperatureSentinel = 100; /* 10.0 degC, the load value */
static const int32_t kChargeWindow = 50;         /* mAh */
static const int32_t kChargeSentinel = 1600;     /* mAh, the load value */
static const int32_t kSpikeConfirmSamples = 3;

/* A drop of the accumulated-current register counts as discharge once it is
 * more than this many units (20 mAh at 25 mOhm). */
static const int32_t kDischargeStep = 80;

/* Mode 1: 1 when every step through the discharge record succeeded, else 0. */
int GaugeMeasure(void);

#endif
