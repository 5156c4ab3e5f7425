/* The control codes of the option-pack channel: 0-14, dispatched through a
 * table; anything above fails. */
#include <string.h>

#include "driver/battery_page.h"
#include "driver/battmgr.h"
#include "driver/driver_state.h"
#include "driver/registers.h"
#include "optionpack/ssp_link.h"

static const DWORD kPackIoctlCount = 15; /* codes 0-14 */

static const uint32_t kGpio2Bit = 0x4u;            /* GRER0: rising-edge detect of GPIO 2 */
static const uint32_t kCpnLine17Bit = 0x00020000u; /* companion GPIO data register */
static const uint32_t kCpnLine18Bit = 0x00040000u;
static const DWORD kSysIntrPackControl = 21;
static const DWORD kStatusOutputBytes = 4;
static const DWORD kWordOutputBytes = 4;

struct PackIoctlCall {
  const BYTE* input;
  BYTE* output;
  DWORD* bytesReturned;
};

typedef BOOL (*PackIoctlHandler)(const PackIoctlCall* call);

/* What each code needs of its caller, checked before it does anything. */
struct PackIoctlEntry {
  PackIoctlHandler handler;
  DWORD inputBytes;  /* 0 = takes no input */
  DWORD outputBytes; /* 0 = writes no output */
  int needsBytesReturned;
};

static uint32_t InputBit0(const PackIoctlCall* call) { return call->input[0] & 1u; }

static BOOL PackIoctlNothing(const PackIoctlCall* call) {
  (void)call;
  return TRUE;
}

static BOOL PackIoctlQueryStatusRun(const PackIoctlCall* call) {
  AcquirePackPort();
  if (PackQueryStatus() == 0) {
    ReleasePackPort();
    *call->bytesReturned = 0;
    SetLastError(ERROR_OPERATION_ABORTED);
    return FALSE;
  }
  call->output[0] = (BYTE)(g_Driver.PackStatusByte0 & 0xFFu);
  call->output[1] = (BYTE)(g_Driver.PackStatusByte1 & 0xFFu);
  call->output[2] = (BYTE)(g_Driver.PackStatusCode & 0xFFu);
  call->output[3] = (BYTE)(g_Driver.PackStatusByte3 & 0xFFu);
  ReleasePackPort();
  *call->bytesReturned = kStatusOutputBytes;
  return TRUE;
}

static BOOL PackIoctlEdgeDetectRun(const PackIoctlCall* call) {
  HwAddr grer0 = g_Driver.GpioRegs + kGpioGrer0;
  if (InputBit0(call)) {
    HwSetBits32(grer0, kGpio2Bit);
  } else {
    HwClearBits32(grer0, kGpio2Bit);
  }
  return TRUE;
}

static void SetCompanionLine(uint32_t bit, uint32_t on) {
  HwAddr data = kCpnGpioKernelVa + kCpnGpioData;
  if (on) {
    HwSetBits32(data, bit);
  } else {
    HwClearBits32(data, bit);
  }
}

static BOOL PackIoctlLine17Run(const PackIoctlCall* call) {
  SetCompanionLine(kCpnLine17Bit, InputBit0(call));
  return TRUE;
}

static BOOL PackIoctlLine18Run(const PackIoctlCall* call) {
  SetCompanionLine(kCpnLine18Bit, InputBit0(call));
  return TRUE;
}

static BOOL PackIoctlSignalsClearRun(const PackIoctlCall* call) {
  uint32_t signals = HwRead32(g_Driver.CpnStatusRegs + kCpnStatusPackSignals);
  uint8_t clear = (signals & (kPackSignal4Bit | kPackSignal5Bit)) == 0 ? 1 : 0;
  PageWriteByte(kPagePackSignalsClear, clear);
  uint32_t readBack = PageReadByte(kPagePackSignalsClear);
  memcpy(call->output, &readBack, sizeof readBack); /* the caller's buffer may be unaligned */
  return (BOOL)readBack;
}

/* A command that a suspend cut leaves the cursor where it was. */
static BOOL PackCommandRun(void (*command)(void)) {
  AcquirePackPort();
  uint32_t suspends = g_Driver.PackPortSuspends;
  uint32_t cursor = g_Driver.PackCursor;
  command();
  if (PackTransactionCut(suspends)) {
    g_Driver.PackCursor = cursor;
    ReleasePackPort();
    SetLastError(ERROR_OPERATION_ABORTED);
    return FALSE;
  }
  ReleasePackPort();
  return TRUE;
}

static BOOL PackIoctlCommandSkipRun(const PackIoctlCall* call) {
  (void)call;
  return PackCommandRun(PackCommand10Skip);
}

static BOOL PackIoctlCommandRewindRun(const PackIoctlCall* call) {
  (void)call;
  return PackCommandRun(PackCommand10Rewind);
}

static BOOL PackIoctlControlFlagRun(const PackIoctlCall* call) {
  PageWriteByte(kPagePackControlFlag, (uint8_t)InputBit0(call));
  SetInterruptEvent(kSysIntrPackControl);
  return TRUE;
}

static const PackIoctlEntry kPackIoctls[kPackIoctlCount] = {
    /* 0 PackIoctlQueryStatus */ {PackIoctlQueryStatusRun, 0, kStatusOutputBytes, 1},
    /* 1 */ {PackIoctlNothing, 0, 0, 0},
    /* 2 */ {PackIoctlNothing, 0, 0, 0},
    /* 3 */ {PackIoctlNothing, 0, 0, 0},
    /* 4 PackIoctlEdgeDetect */ {PackIoctlEdgeDetectRun, 1, 0, 0},
    /* 5 PackIoctlLine17 */ {PackIoctlLine17Run, 1, 0, 0},
    /* 6 */ {PackIoctlNothing, 0, 0, 0},
    /* 7 PackIoctlLine18 */ {PackIoctlLine18Run, 1, 0, 0},
    /* 8 */ {PackIoctlNothing, 0, 0, 0},
    /* 9 */ {PackIoctlNothing, 0, 0, 0},
    /* 10 PackIoctlSignalsClear */ {PackIoctlSignalsClearRun, 0, kWordOutputBytes, 0},
    /* 11 */ {PackIoctlNothing, 0, 0, 0},
    /* 12 PackIoctlCommandSkip */ {PackIoctlCommandSkipRun, 0, 0, 0},
    /* 13 PackIoctlCommandRewind */ {PackIoctlCommandRewindRun, 0, 0, 0},
    /* 14 PackIoctlControlFlag */ {PackIoctlControlFlagRun, 1, 0, 0},
};

/* A code that would read or write through a missing or too short buffer
 * fails before it does anything, instead of faulting in the caller's
 * process. */
static int PackIoctlBuffersUsable(const PackIoctlEntry* entry, const PackIoctlCall* call,
                                  DWORD inputSize, DWORD outputSize) {
  if (entry->inputBytes != 0 && (call->input == 0 || inputSize < entry->inputBytes)) {
    return 0;
  }
  if (entry->outputBytes != 0 && (call->output == 0 || outputSize < entry->outputBytes)) {
    return 0;
  }
  if (entry->needsBytesReturned && call->bytesReturned == 0) {
    return 0;
  }
  return 1;
}

BOOL SPI_IOControl(DWORD openContext, DWORD code, BYTE* input, DWORD inputSize, BYTE* output,
                   DWORD outputSize, DWORD* bytesReturned) {
  (void)openContext;
  if (code >= kPackIoctlCount) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const PackIoctlEntry* entry = &kPackIoctls[code];
  PackIoctlCall call;
  call.input = input;
  call.output = output;
  call.bytesReturned = bytesReturned;
  if (!PackIoctlBuffersUsable(entry, &call, inputSize, outputSize)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return entry->handler(&call);
}
