#include "gauge/gauge.h"

/* Placeholder until the gauge exists: nothing is measured. */
int GaugeService(int mode) {
  (void)mode;
  return 0;
}

int GaugePoll(void) { return 0; }
