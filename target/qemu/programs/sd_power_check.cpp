// The slot's power export on QEMU's GPIO block: SetSDMMCPower switches
// GPIO 60 through the output-set and output-clear registers at their kernel
// addresses, and with a card in the slot asks the monitor thread, after a
// second on the fresh supply, to look at the card. (Power off with a card in
// needs the registry's "HDEVICE", which this board does not have.)
#include "driver/battery_page.h"
#include "driver/battmgr.h"
#include "driver/registers.h"
#include "target/qemu/os/services.h"
#include "target/qemu/programs/check.h"

const char* const kProgramName = "sd_power_check";

namespace {

const uint32_t kGplr1 = 0xB4E00004u, kGpdr1 = 0xB4E00010u;
const uint32_t kGpio60 = 1u << 28;
const uint32_t kCardDetect = kCpnGpioKernelVa + kCpnGpioCardDetect;  // RAM here
const uint32_t kEventFlags = kSharedPageKernelVa + kPageEventFlags;   // RAM here

struct PowerCase {
  const char* name;
  bool card;
  DWORD on;
  bool levelAfter;
  bool asksForACardCheck;
  uint32_t leastMs;
};
const PowerCase kCases[] = {
    {"on, no card", false, 1, true, false, 0},
    {"off, no card", false, 0, false, false, 0},
    {"on, a card", true, 1, true, true, 1000},
};

}  // namespace

int RunProgram() {
  pxa::Write(kGpdr1, pxa::Read(kGpdr1) | kGpio60);  // as initialisation leaves it
  HANDLE battInt = CreateEventW(0, FALSE, FALSE, L"BATTINT");  // the monitor thread's
  for (const PowerCase& c : kCases) {
    Printf("-- %s\n", c.name);
    *(volatile uint32_t*)kCardDetect = c.card ? 0u : kCardDetectBit;  // 0 = a card
    *(volatile uint8_t*)kEventFlags = 0;
    const uint32_t before = TickCount();
    CHECK_EQ(TRUE, SetSDMMCPower(c.on));
    const uint32_t took = TickCount() - before;
    CHECK_EQ(c.levelAfter ? kGpio60 : 0u, pxa::Read(kGplr1) & kGpio60);
    CHECK_EQ(c.asksForACardCheck ? kEventCheckCard : 0u, *(volatile uint8_t*)kEventFlags);
    CHECK_EQ(c.asksForACardCheck ? WAIT_OBJECT_0 : WAIT_TIMEOUT, WaitForSingleObject(battInt, 0));
    CHECK(took >= c.leastMs);
  }
  CloseHandle(battInt);
  return ProgramResult();
}
