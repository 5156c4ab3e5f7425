#ifndef BATTMGR_CHARGER_ENABLE_H
#define BATTMGR_CHARGER_ENABLE_H

/* Puts ChargeEnable on the charger-enable line, processor GPIO 65: high when
 * ChargeEnable is 1, low for any other value. Every call writes the line.
 * Returns 0. */
int DriveChargerEnable(void);

#endif
