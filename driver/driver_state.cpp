#include "driver/driver_state.h"

#include <string.h>

/* Load values: everything zero but the first three fields, which the
 * initialiser names by position; the rest are zero-initialised on purpose. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
DriverState g_Driver = {1, 1600, 100};
#pragma GCC diagnostic pop

void ResetDriverStateForLoad(void) {
  memset(&g_Driver, 0, sizeof g_Driver);
  g_Driver.OstFirstUse = 1;
  g_Driver.LastGoodCharge = 1600;
  g_Driver.LastGoodTemperature = 100;
}
