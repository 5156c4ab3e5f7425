/* SetSDMMCPower: other components of the platform switch the SD/MMC slot's
 * power through this export. It works on the registers' and the shared page's
 * kernel addresses, not on the driver's windows, and finds the loaded block
 * driver through "HDEVICE". */
#include "driver/battery_page.h"
#include "driver/battmgr.h"
#include "driver/driver_state.h"
#include "driver/event_flags.h"
#include "sdslot/sd_driver_key.h"
#include "sdslot/sd_registers.h"

static const DWORD kCardSettleMs = 1000;

static int CardInSlot(void) {
  return (HwRead32(kCpnGpioKernelVa + kCpnGpioCardDetect) & kCardDetectBit) == 0 ? 1 : 0;
}

BOOL SetSDMMCPower(DWORD on) {
  HANDLE battInt = CreateEventW(0, FALSE, FALSE, L"BATTINT");
  int card = CardInSlot();
  if (on != 0) {
    /* One store to the output-set register: nothing to guard. */
    HwWritePinBits32(kGpioKernelVa + kGpioGpsr1, kGpio60Bit);
    if (card) {
      /* Give the card a second on its fresh supply, then let the monitor
       * thread handle it as newly arrived. */
      Sleep(kCardSettleMs);
      SetEventFlagBitsAt(KernelPageAddress(kPageEventFlags), kEventCheckCard);
      SetEvent(battInt);
    }
  } else {
    HANDLE device = 0;
    HANDLE threadDevice = 0;
    /* Held from the power switch to the deletion of "HDEVICE", so that the
     * handle taken here is the one deleted, and a load of the monitor thread
     * records its own handle only after it; never across the unload, and
     * never waiting for a load: a load in progress unloads what it loads. */
    AcquireDriverLock(&g_Driver.SdSlotLock);
    HwWritePinBits32(kGpioKernelVa + kGpioGpcr1, kGpio60Bit);
    if (card) {
      if (HwReadLe32(KernelPageAddress(kPageSdDeviceActive)) == 1) threadDevice = g_Driver.SdDeviceHandle;
      HwWriteLe32(KernelPageAddress(kPageSdDeviceActive), 0);
      if (g_Driver.SdLoadInProgress) g_Driver.SdUnloadAfterLoad = 1;
      device = ReadSdDeviceHandle(kSdDriverKeyPath);
      DeleteSdDeviceHandle(kSdDriverKeyPath);
    }
    ReleaseDriverLock(&g_Driver.SdSlotLock);
    /* A registry that could not be read or written just now (no handle, or
     * the one of a load that is gone) must not leave the block driver loaded
     * with no slot power and no active mark: nothing would unload it any
     * more. The monitor thread's own load is then the one to unload. */
    if (card && DeactivateDevice(device) == 0 && threadDevice != 0 && threadDevice != device) {
      DeactivateDevice(threadDevice);
    }
  }
  CloseHandle(battInt);
  return 1;
}
