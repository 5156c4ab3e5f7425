// The run's exit status, through semihosting (QEMU's -semihosting): the
// extended exit call carries the status itself.
#include "target/qemu/os/layer.h"

extern "C" uint32_t SemihostingCall(uint32_t operation, const void* argument);

namespace {
const uint32_t kSysExitExtended = 0x20;
const uint32_t kApplicationExit = 0x20026;  // ADP_Stopped_ApplicationExit
}  // namespace

void ExitRun(int status) {
  DisableInterrupts();
  const uint32_t block[2] = {kApplicationExit, static_cast<uint32_t>(status)};
  SemihostingCall(kSysExitExtended, block);
  for (;;) {
    IdleUntilInterrupt();  // without semihosting, stop here
  }
}
