/* The driver's one global record. Every field is a plain value, zero when the
 * library is loaded except the three the load values name (OstFirstUse,
 * LastGoodCharge, LastGoodTemperature). Each subsystem keeps its fields in its
 * own section; units are in the comments. */
#ifndef BATTMGR_DRIVER_STATE_H
#define BATTMGR_DRIVER_STATE_H

#include <stdint.h>

#include "driver/driver_lock.h"
#include "driver/hw_access.h"
#include "driver/os_services.h"

struct DriverState {
  /* --- The three fields that are not zero at load; they come first so that
   * the record's static initialiser can name them by position. --- */
  int32_t OstFirstUse;         /* 1 until the OS-timer window is mapped */
  int32_t LastGoodCharge;      /* mAh; 1600 = no charge accepted by the spike filter yet */
  int32_t LastGoodTemperature; /* 0.1 degC; 100 = no temperature accepted yet */

  /* --- Register windows (addresses in the driver's space; 0 = not mapped) --- */
  HwAddr SspRegs;
  HwAddr CpnStatusRegs;
  HwAddr Page;
  HwAddr GpioRegs;
  HwAddr CpnIntRegs;
  HwAddr CpnPllRegs;
  HwAddr CpnGpioRegs;
  HwAddr SdcStartReg; /* a kernel address, not a window */
  HwAddr CpnGpioRegs2;
  HwAddr OstRegs;
  DriverLock OstMapLock; /* the OS-timer window is mapped once, whoever comes first */

  /* --- Initialisation --- */
  HANDLE BattIntEvent;   /* "BATTINT", bound to system interrupt 36 */
  HANDLE PwrActiveEvent; /* "PwrActiveEvent" */
  HANDLE WlessBattOnEvent; /* "WlessBattOnEvent" */
  int32_t FirstPass;     /* 1 until the monitor thread's first time-out pass */

  /* --- Teardown (an unloadable build only) --- */
  HANDLE MonitorThread;  /* the monitor thread, so that an unload can wait for it */
  int32_t StopRequested; /* 1 = the monitor thread ends at its next wake-up */
  HANDLE CdmaEvent;      /* "EventForCDMA", kept only so that an unload can close it */

  /* --- Monitor thread --- */
  HANDLE PackEvents[4];      /* "Event4SelfPulsed", "EventOptionPackPlug",
                                "ExtendCriticalEvent", "EventPowerOn" */
  HANDLE ActiveEvent;        /* "ActiveEvent" */
  HANDLE ExtBatteryEvents[2]; /* "ExtendedBatteryRemoved", "ExtendedBatteryNormal" */
  int32_t StartupPass;       /* 1 from the thread's start until supervision clears it */
  int32_t WirelessDecisionPending; /* 1 while the start-up pass decides the wireless module's power */
  int32_t SdReloadPending;   /* 1 = unload and reload the SD driver at the next card check */
  HANDLE SdDeviceHandle;     /* what ActivateDevice returned for the SD/MMC block driver */
  int32_t Percent;           /* remaining charge, percent 0-100 */
  int32_t ResyncFilters;     /* 1 = the next samples pass both spike filters */
  uint32_t Resumes;          /* resumes since the load, counted by the power-up handler */
  DriverLock EventFlagsLock; /* held by a thread for one EventFlags update (event_flags.h) */
  /* What the power handlers set in EventFlags, for a thread whose update they
   * landed inside (event_flags.h): the bits, and a count of the handlers' sets. */
  uint32_t volatile PowerHandlerFlagBits;
  uint32_t volatile PowerHandlerFlagSets;

  /* --- Gauge (1-Wire, parameters, measurement, poll) --- */
  int32_t OneWireReady;        /* 1 once the 1-Wire master is set up */
  int32_t FullTable[5];        /* mAh at 0, 10, 20, 30, 40 degC */
  int32_t ActiveEmptyTable[5]; /* mAh at the same points */
  int32_t EmptyTable[5];       /* mAh at the same points */
  int32_t CycleCount;          /* equivalent full cycles */
  int32_t LifetimeDischarge;   /* mAh */
  int32_t DesignCapacity;      /* mAh */
  int32_t SenseScale;          /* sense resistor, 0.25 mOhm units */
  int32_t RoomTempCapacity;    /* mAh at 23 degC */
  int32_t FullCapacity;        /* mAh at the present temperature */
  int32_t ActiveEmptyCapacity; /* mAh at the present temperature */
  int32_t EmptyCapacity;       /* mAh at the present temperature, may be negative */
  int32_t AcrRaw;              /* accumulated-current register, 6.25 uVh units */
  int32_t AcrPeak;             /* reference of the register for discharge accounting */
  int32_t RemainingAboveEmpty; /* mAh */
  uint32_t GaugeFailCount;     /* +5 per failed measurement */
  int32_t BlindPasses;         /* passes in a row with no plausible reading (failed or implausible), up to the cut-off */
  int32_t OneWireRecoveryPending; /* 1 after a failed exchange: reset and recall before the next poll */
  int32_t DischargeRecordStored; /* 1 once this load programmed the discharge record */
  int32_t StoredDischargeRecord; /* LifetimeDischarge / 20 mod 65536 as last programmed */
  int32_t RejectedTemperature;   /* 0.1 degC, the last sample the spike filter rejected */
  int32_t TemperatureRejections; /* consecutive rejected samples, each near the one before */
  int32_t RejectedCharge;        /* mAh, the last sample the spike filter rejected */
  int32_t ChargeRejections;      /* consecutive rejected samples, each near the one before */

  /* --- Power source and charge --- */
  uint8_t PowerFlags;        /* bit 3 AC present, bit 7 AC changed, bit 1 pack power, bit 5 pack changed */
  int32_t EmptyThreshold;    /* mAh */
  int32_t ChargeSource;      /* 0 external power, 1 pack of type 2 or 3, 3 other pack */
  int32_t ChargePathSelect;  /* 0-4, levels of GPIO 68, 73, 77 */
  int32_t ChargeEnable;      /* requested charger state, 1 = on */
  int32_t ChargeLedState;    /* 0-4 */
  int32_t ChargeCycleActive; /* 1 while a charge cycle runs */
  uint32_t ChargeTimer;      /* seconds of the present cycle on external power */
  int32_t ChargeTimedOut;    /* 1 from a stop at the time limit until external power is removed or a resume */
  uint32_t SourceSeenResumes; /* Resumes as this pass read the power sources */
  uint32_t ChargeStopResumes; /* Resumes as the pass that stopped at the time limit read them */
  int32_t LowVoltagePasses;  /* passes in a row with the battery under the empty voltage */
  int32_t EdgeVoltagePasses; /* passes in a row with the battery near the brown-out voltage */
  int32_t ChargerSeenCharging; /* 1 once the charger, enabled, has reported charging; 0 while it is off */
  int32_t LearnMode;         /* never set in this system */

  /* --- Option pack --- */
  uint32_t PackCursor;       /* byte address of the next read or write; low 8 bits on the wire */
  uint32_t PackStatusByte0;  /* status bytes of the last status query, as loaded (0-255) */
  uint32_t PackStatusByte1;
  uint32_t PackStatusCode;   /* selects the event pulses */
  uint32_t PackStatusByte3;
  FairDriverLock PackLock;   /* one client at a time on the SSP port: by priority, then in the order they came */
  uint32_t PackPortSuspends; /* suspends that took the port's pins away, counted at power-down */
  int32_t PackPortReady;     /* 1 from a port set-up until the processor's next sleep resets the port */
  int32_t PackLinkInStep;    /* 1 after a status query ran uncut; 0 at load and after a cut one */

  /* --- SD/MMC slot --- */
  HKEY SdKeyHandle;          /* the driver key while it is being written */
  DriverLock SdSlotLock;     /* guards "HDEVICE" and the two flags below (sd_activation.h) */
  int32_t SdLoadInProgress;  /* 1 while the monitor thread's ActivateDevice runs */
  int32_t SdUnloadAfterLoad; /* 1 = a power-off came during that load: unload what it loaded */
};

extern DriverState g_Driver;

/* Gives the record the values it has when the library is loaded. The handheld
 * build gets them from its static data; an unloadable build calls this before
 * every load. */
void ResetDriverStateForLoad(void);

#endif
