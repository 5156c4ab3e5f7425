/* Suspend and resume: SPI_PowerDown and SPI_PowerUp (declared in battmgr.h)
 * park and restore lines and record in the page and in DriverState what the
 * monitor thread has to do after the resume. They run in the system's suspend
 * and resume context: they never wait, sleep or open anything, and the only
 * services they call are PulseEvent and SetInterruptEvent. */
#ifndef BATTMGR_SUSPEND_RESUME_H
#define BATTMGR_SUSPEND_RESUME_H

/* The option-pack port at suspend: source 5 masked, GPIO 23-26 parked as
 * outputs driven high, PackControlFlag cleared. SPI_PowerDown only. */
void SuspendPackPort(void);

/* The option-pack port at resume: the wake signal passed on, source 5
 * acknowledged and unmasked, the SSP pins given back to the port,
 * PackEventCode cleared and "EventPowerOn" pulsed. SPI_PowerUp only. */
void ResumePackPort(void);

#endif
