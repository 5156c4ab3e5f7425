#include "gauge/gauge.h"

#include "gauge/gauge_calibration.h"
#include "gauge/gauge_measurement.h"
#include "gauge/gauge_parameters.h"

/* The gauge's modes: 0 loads the model, 1 measures, 4 calibrates at a full
 * charge; any other mode does nothing and succeeds. */
static const int kGaugeLoadParameters = 0;
static const int kGaugeMeasure = 1;
static const int kGaugeCalibrate = 4;

int GaugeService(int mode) {
  switch (mode) {
    case kGaugeLoadParameters: return GaugeLoadParameters();
    case kGaugeMeasure: return GaugeMeasure();
    case kGaugeCalibrate: return GaugeCalibrateFullCharge();
    default: return 1;
  }
}
