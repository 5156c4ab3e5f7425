#include "charge/power_source.h"

/* Placeholder until power-source evaluation exists: no valid reading. */
int EvaluatePowerSource(void) { return 0; }
