/* The charger-enable line. The gauge poll uses it too, to switch the charger
 * off after long gauge failure. */
#include "charge/charger_enable.h"

#include "charge/charge_lines.h"

int DriveChargerEnable(void) {
  DriveBank2Line(kChargerEnableBit, g_Driver.ChargeEnable == 1);
  return 0;
}
