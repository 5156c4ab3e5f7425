#ifndef BATTMGR_PIN_SETUP_H
#define BATTMGR_PIN_SETUP_H

/* Companion GPIO set-up, at initialisation and at every resume. */
void ConfigureCompanionGpio(void);

/* Hands GPIO 23-27 to the SSP port and sets companion lines 17 and 18. */
void ConfigureSspPins(void);

#endif
