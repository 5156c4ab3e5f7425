#ifndef BATTMGR_POWER_SOURCE_H
#define BATTMGR_POWER_SOURCE_H

/* Polls the battery and evaluates the power sources; nonzero when this pass
 * produced a valid battery reading. */
int EvaluatePowerSource(void);

#endif
