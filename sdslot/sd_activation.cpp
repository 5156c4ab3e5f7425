#include "sdslot/sd_activation.h"

#include "driver/driver_state.h"
#include "sdslot/sd_driver_key.h"
#include "sdslot/sd_registers.h"

int SdCardPresent(void) {
  return (HwRead32(g_Driver.CpnGpioRegs2 + kCpnGpioCardDetect) & kCardDetectBit) == 0 ? 1 : 0;
}

/* The block driver expects the controller started, its status bits set and
 * nothing left in the receive FIFO from whoever used it last. */
static void PrepareSdController(void) {
  HwSetBits32(kCpnPllKernelVa + kCpnPllClockEnable, kCpnPllSdClockEnableBit);
  HwWrite32(kSdcKernelVa + kSdcStart, kSdcStartValue);
  HwWrite32(kSdcKernelVa + kSdc38, 0);
  HwWrite32(kSdcKernelVa + kSdc3C, 0);
  HwSetBits32(kSdcKernelVa + kSdc40, kSdcLow12Bits);
  HwWrite32(kSdcKernelVa + kSdc54, kSdc54Value);
  HwWrite32(kSdcKernelVa + kSdc58, 0);
  HwWrite32(kSdcKernelVa + kSdc5C, kSdc5CValue);
  HwSetBits32(kSdcKernelVa + kSdc64, kSdcLow12Bits);
}

/* Empties the receive FIFO, word by word. A controller whose status stays
 * non-zero gets a bounded number of loads and activation goes on. */
static void DrainSdReceiveFifo(void) {
  uint32_t loads = 0;
  while ((HwRead32(kSdcKernelVa + kSdcRxStatus) & kSdcRxLevelBits) != 0 &&
         loads < kSdcMaxDrainLoads) {
    (void)HwRead32(kSdcKernelVa + kSdcRxData);
    ++loads;
  }
}

static void SwitchSlotPowerOn(void) { HwWritePinBits32(g_Driver.GpioRegs + kGpioGpsr1, kGpio60Bit); }

static void SwitchSlotPowerOff(void) { HwWritePinBits32(g_Driver.GpioRegs + kGpioGpcr1, kGpio60Bit); }

HANDLE ActivateSdDriver(void) {
  HANDLE device;
  int unloadNow;

  AcquireDriverLock(&g_Driver.SdSlotLock);
  g_Driver.SdLoadInProgress = 1;
  g_Driver.SdUnloadAfterLoad = 0;
  ReleaseDriverLock(&g_Driver.SdSlotLock);

  PrepareSdController();
  DrainSdReceiveFifo();
  WriteSdDriverKey(); /* a key that cannot be created still leaves activation to try */
  SetSdDriverString(L"Key", kSdDriverKeyPath);
  SwitchSlotPowerOn(); /* the controller and the key are ready before the card gets power */
  /* Not under the lock: the block driver's own initialisation runs here, on
   * this thread, and may call SetSDMMCPower. */
  device = ActivateDevice(kSdDriverKeyPath, 0);

  /* The handle is recorded under the lock, so that a power-off that deleted
   * "HDEVICE" meanwhile never deletes this one; a power-off that came during
   * the load left this driver for us to unload instead of waiting for it. */
  AcquireDriverLock(&g_Driver.SdSlotLock);
  g_Driver.SdLoadInProgress = 0;
  unloadNow = g_Driver.SdUnloadAfterLoad;
  g_Driver.SdUnloadAfterLoad = 0;
  g_Driver.SdDeviceHandle = unloadNow ? 0 : device;
  if (!unloadNow) WriteSdDeviceHandle(kSdDriverKeyPath, device);
  ReleaseDriverLock(&g_Driver.SdSlotLock);
  CloseSdDriverKey();

  if (unloadNow) {
    (void)DeactivateSdDriver(device); /* and the slot's power off again */
  }
  return g_Driver.SdDeviceHandle;
}

int DeactivateSdDriver(HANDLE device) {
  int result = DeactivateDevice(device) ? 1 : 0;
  SwitchSlotPowerOff(); /* whether or not the driver went away */
  return result;
}

void StopSdController(void) { HwWrite32(g_Driver.SdcStartReg, 0); }
