#ifndef BATTMGR_CHARGE_SUPERVISION_H
#define BATTMGR_CHARGE_SUPERVISION_H

/* Charge control and protection for one monitor pass; may change Percent. */
void SuperviseCharge(void);

#endif
