#include "charge/charge_supervision.h"

/* Placeholder until charge supervision exists. */
void SuperviseCharge(void) {}
