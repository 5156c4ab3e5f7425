#ifndef BATTMGR_GAUGE_H
#define BATTMGR_GAUGE_H

/* The gauge's single entry: mode 0 loads the model, 1 measures, 4 calibrates
 * at full charge. 1 for success, 0 for failure. */
int GaugeService(int mode);

/* One call per monitor pass: 1 when this pass measured successfully. */
int GaugePoll(void);

#endif
