#include "driver/monitor_thread.h"

#include "charge/charge_supervision.h"
#include "charge/power_source.h"
#include "driver/battery_page.h"
#include "driver/driver_state.h"
#include "driver/event_flags.h"
#include "driver/registers.h"
#include "sdslot/sd_activation.h"
#include "sdslot/sd_registers.h"

static const DWORD kMonitorWaitMs = 5000;
static const DWORD kApiSetDeviceActivation = 17;

/* Companion clock block +0x08: bit 11 is switched on at the thread's start;
 * bit 5 (the SD controller's clock) is on while the slot's driver changes. */
static const uint32_t kCpnPllMonitorBit = 0x800u;

/* Processor GPIO 66: output-set register 2, bit 2. */
static const uint32_t kGpio66Bit = 0x4u;

/* PackEventCode values the thread dispatches. */
static const uint8_t kPackEventPlug = 0;
static const uint8_t kPackEventExtRemoved = 3;
static const uint8_t kPackEventExtNormal = 4;

/* The thread's own state, on its stack. */
struct MonitorLocals {
  int32_t ImmediatePass; /* 1 until the first iteration has run */
  int32_t SdSlotState;   /* 1 once this thread has activated the SD/MMC driver */
  int32_t CardCheckDeferred; /* 1 while a card check waits for device activation */
};

int32_t ComputePercent(int32_t remaining, int32_t emptyThreshold, int32_t fullCapacity) {
  /* Full at or below the empty threshold leaves no usable capacity, and the
   * quotient's sign would mean nothing: show an empty battery. */
  if (fullCapacity <= emptyThreshold) {
    return 0;
  }
  /* 32-bit arithmetic that wraps as the handheld's does, without relying on
   * signed overflow; the denominator is positive here. */
  int32_t denominator = (int32_t)((uint32_t)fullCapacity - (uint32_t)emptyThreshold);
  int32_t numerator = (int32_t)(((uint32_t)remaining - (uint32_t)emptyThreshold) * 100u);
  int32_t percent = numerator / denominator;
  if (percent < 1) {
    return 0;
  }
  if (percent > 100) {
    return 99;
  }
  return percent;
}

void RefreshBatteryStatus(void) {
  SetEventFlagBits(kEventRefreshRunning);
  ClearEventFlagBits(kEventSuspendedInRefresh);
  if (EvaluatePowerSource() != 0) {
    g_Driver.Percent = ComputePercent(PageReadInt32(kPageRemainingCharge),
                                      g_Driver.EmptyThreshold, g_Driver.FullCapacity);
    SuperviseCharge();
    PageWriteInt32(kPageBatteryPercent, g_Driver.Percent);
  }
  ClearEventFlagBits(kEventRefreshRunning);
}

static void SetSdClock(void) { HwSetBits32(g_Driver.CpnPllRegs + kCpnPllClockEnable, kCpnPllSdClockEnableBit); }

static void ClearSdClock(void) {
  HwClearBits32(g_Driver.CpnPllRegs + kCpnPllClockEnable, kCpnPllSdClockEnableBit);
}

static int32_t SdDeviceActive(void) { return PageReadInt32(kPageSdDeviceActive); }

/* After a resume the card in the slot may not be the one whose driver is
 * loaded: unload it here, so that the check below loads it afresh. */
static void UnloadSdDriverAfterResume(const struct MonitorLocals* locals) {
  if (g_Driver.SdReloadPending != 1) {
    return;
  }
  if (locals->SdSlotState == 1) {
    SetSdClock();
    if (DeactivateSdDriver(g_Driver.SdDeviceHandle) != 0) {
      ClearSdClock();
      PageWriteInt32(kPageSdDeviceActive, 0);
    }
  }
  g_Driver.SdReloadPending = 0;
}

static void CheckCardSlot(struct MonitorLocals* locals) {
  UnloadSdDriverAfterResume(locals);
  /* Device activation is asked every time; the first iteration looks at the
   * slot even before it is ready. */
  BOOL apiReady = IsAPIReady(kApiSetDeviceActivation);
  if (!apiReady && !locals->ImmediatePass) {
    /* The card may have come or gone in the meantime: look again on the
     * passes to come, or no further interrupt may ever ask for it. */
    locals->CardCheckDeferred = 1;
    return;
  }
  locals->ImmediatePass = 0;
  locals->CardCheckDeferred = 0;
  int present = SdCardPresent();
  int32_t active = SdDeviceActive();
  if (present && active == 0) {
    SetSdClock(); /* stays on while the driver runs */
    locals->SdSlotState = 1;
    g_Driver.SdDeviceHandle = ActivateSdDriver();
    if (g_Driver.SdDeviceHandle != 0) {
      PageWriteInt32(kPageSdDeviceActive, 1);
    }
  } else if (!present && active == 1) {
    SetSdClock();
    if (locals->SdSlotState == 1 && DeactivateSdDriver(g_Driver.SdDeviceHandle) != 0) {
      PageWriteInt32(kPageSdDeviceActive, 0);
    }
    /* Stopped while its clock still runs: without its clock the controller
     * ignores the store and would run again as soon as the clock came back. */
    StopSdController();
    ClearSdClock();
  }
}

/* Announces the option-pack event that another component left in
 * PackEventCode; neither the code nor bit 2 is cleared here. */
static void DispatchPackEvent(void) {
  uint8_t code = PageReadByte(kPagePackEventCode);
  HANDLE pulsed = 0;
  if (code == kPackEventPlug) {
    pulsed = g_Driver.PackEvents[1];
  } else if (code == kPackEventExtRemoved) {
    pulsed = g_Driver.ExtBatteryEvents[0];
  } else if (code == kPackEventExtNormal) {
    pulsed = g_Driver.ExtBatteryEvents[1];
  } else {
    return;
  }
  PulseEvent(pulsed);
  SetEvent(g_Driver.ActiveEvent);
}

/* Once, on the first quiet 5 seconds after initialisation: GPIO 66 high, and
 * the wireless power line as the page allows it. */
static void CompleteStartup(void) {
  HwWritePinBits32(g_Driver.GpioRegs + kGpioGpsr2, kGpio66Bit);
  if ((uint32_t)PageReadInt32(kPagePageSignature) != kPageSignatureValid ||
      PageReadInt32(kPageWirelessPowerEnable) == 0) {
    return;
  }
  /* From the decision until the line and the page agree, a suspend switches
   * the module off and the resume leaves it so, whatever the page says in
   * between (it is written a byte at a time). */
  g_Driver.WirelessDecisionPending = 1;
  if (PageReadByte(kPageBatteryAboveCritical) != 0) {
    HwSetBits32(g_Driver.CpnGpioRegs + kCpnGpioWireless, kWirelessPowerBit);
  } else {
    PageWriteInt32(kPageWirelessPowerEnable, 0);
    HwClearBits32(g_Driver.CpnGpioRegs + kCpnGpioWireless, kWirelessPowerBit);
  }
  g_Driver.WirelessDecisionPending = 0;
}

static void TimeoutPass(void) {
  if (g_Driver.FirstPass) {
    g_Driver.FirstPass = 0;
    CompleteStartup();
  }
  RefreshBatteryStatus();
}

/* Each bit is read afresh when its step begins: other components may change
 * the byte while an earlier step blocks. */
static void EventPass(struct MonitorLocals* locals) {
  if (EventFlagsAnySet(kEventCheckCard)) {
    CheckCardSlot(locals);
  }
  if (EventFlagsAnySet(kEventPackDispatch)) {
    DispatchPackEvent();
  }
  if (EventFlagsAnySet(kEventRefresh)) {
    RefreshBatteryStatus();
  }
  InterruptDone(kSysIntrBattery);
}

static void StartMonitor(struct MonitorLocals* locals) {
  static const WCHAR* const kPackEventNames[4] = {L"Event4SelfPulsed", L"EventOptionPackPlug",
                                                   L"ExtendCriticalEvent", L"EventPowerOn"};
  locals->ImmediatePass = 1;
  locals->SdSlotState = 0;
  locals->CardCheckDeferred = 0;
  g_Driver.SdReloadPending = 0;
  StoreEventFlags((uint8_t)(kEventCheckCard | kEventRefresh));
  g_Driver.StartupPass = 1;
  for (int32_t i = 0; i < 4; ++i) {
    g_Driver.PackEvents[i] = CreateEventW(0, FALSE, FALSE, kPackEventNames[i]);
  }
  /* Held open for the driver's life so that the event exists for the
   * components that share it; kept only so that an unload can close it. */
  g_Driver.CdmaEvent = CreateEventW(0, FALSE, FALSE, L"EventForCDMA");
  g_Driver.ActiveEvent = CreateEventW(0, FALSE, FALSE, L"ActiveEvent");
  g_Driver.ExtBatteryEvents[0] = CreateEventW(0, FALSE, FALSE, L"ExtendedBatteryRemoved");
  g_Driver.ExtBatteryEvents[1] = CreateEventW(0, FALSE, FALSE, L"ExtendedBatteryNormal");
  HwSetBits32(g_Driver.CpnPllRegs + kCpnPllClockEnable, kCpnPllMonitorBit);
}

DWORD WINAPI BatteryMonitorThread(LPVOID parameter) {
  (void)parameter;
  struct MonitorLocals locals;
  StartMonitor(&locals);

  /* The first iteration runs an event pass at once. Its card check normally
   * clears ImmediatePass; if another component has cleared bit 0 before it,
   * no card check runs, and ImmediatePass is cleared here instead so that the
   * loop goes on to wait rather than spin. */
  EventPass(&locals);
  locals.ImmediatePass = 0;

  for (;;) {
    DWORD result = WaitForSingleObject(g_Driver.BattIntEvent, kMonitorWaitMs);
    /* An unloadable build stops the thread with this flag and a signal of
     * "BATTINT"; nothing is done after the request. */
    if (g_Driver.StopRequested) {
      return 0;
    }
    if (result == WAIT_OBJECT_0) {
      EventPass(&locals);
    } else if (result == WAIT_ABANDONED) {
      return 0;
    } else if (result == WAIT_TIMEOUT) {
      if (locals.CardCheckDeferred) CheckCardSlot(&locals);
      TimeoutPass();
    }
    /* Any other result: no pass, wait again. */
  }
}
