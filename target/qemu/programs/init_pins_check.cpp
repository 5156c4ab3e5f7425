// Initialisation's processor pin set-up on QEMU's GPIO block: SPI_Init hands
// GPIO 23-27 to the SSP port, switches the slot's power (GPIO 60) off, makes
// the charge lines plain outputs with the charger enabled (GPIO 65 high) and
// GPIO 3 a plain input, and unmasks the battery interrupt's source; from the
// processor's reset state and from what a boot loader may leave, and without
// touching pins it does not own.
#include "driver/battery_page.h"
#include "driver/battmgr.h"
#include "driver/driver_state.h"
#include "driver/register_windows.h"
#include "driver/registers.h"
#include "target/qemu/os/services.h"
#include "target/qemu/programs/check.h"

const char* const kProgramName = "init_pins_check";

namespace {

const uint32_t kGpio = 0xB4E00000u;
const uint32_t kGplr0 = 0x00, kGplr1 = 0x04, kGplr2 = 0x08;

uint32_t Gpio(uint32_t offset) { return pxa::Read(kGpio + offset); }
void SetGpio(uint32_t offset, uint32_t value) { pxa::Write(kGpio + offset, value); }

struct Start {
  const char* name;
  bool bootLoaderLeftovers;
};
const Start kStarts[] = {{"processor reset", false}, {"boot loader's leftovers", true}};

// What a boot loader may leave: the slot powered (GPIO 60 a high output on
// function 2), the charger line low, GPIO 3 an output on function 1, the
// charge lines on other functions, the SSP inputs driven as outputs, and
// GPIO 10 a high output that belongs to someone else.
void LeaveBootLoaderState() {
  SetGpio(kGpioGafr1U, 0x02000000u);
  SetGpio(kGpioGafr0L, 0x00000040u);
  SetGpio(kGpioGafr2L, 0x0C0C0333u);
  SetGpio(kGpioGpdr0, (1u << 3) | (1u << 10) | 0x0C000000u);
  SetGpio(kGpioGpdr1, 1u << 28);
  SetGpio(kGpioGpdr2, 0x2u);
  SetGpio(kGpioGpsr0, (1u << 10) | 0x0C000000u);
  SetGpio(kGpioGpsr1, 1u << 28);
  SetGpio(kGpioGpcr2, 0x2u);
}

void CheckPinsAfterInit(bool leftovers) {
  const uint32_t gpdr0 = Gpio(kGpioGpdr0);
  CHECK_EQ(0x03800000u, gpdr0 & 0x0F800000u);  // 23-25 outputs, 26-27 inputs
  CHECK_EQ(0u, gpdr0 & 0x8u);                   // GPIO 3 an input
  CHECK_EQ(0x005A8000u, Gpio(kGpioGafr0U) & 0x00FFC000u);
  CHECK_EQ(0x03800000u, Gpio(kGplr0) & 0x03800000u);  // 23-25 high
  CHECK_EQ(0u, Gpio(kGpioGafr0L) & 0xC0u);
  CHECK_EQ(1u << 28, Gpio(kGpioGpdr1) & (1u << 28));  // GPIO 60 an output ...
  CHECK_EQ(0u, Gpio(kGplr1) & (1u << 28));            // ... low: the slot off
  CHECK_EQ(0u, Gpio(kGpioGafr1U) & 0x03000000u);
  CHECK_EQ(0x2217u, Gpio(kGpioGpdr2) & 0x2217u);
  CHECK_EQ(0u, Gpio(kGpioGafr2L) & ~0xF3F3FCC0u);
  CHECK_EQ(0x2u, Gpio(kGplr2) & 0x2u);  // GPIO 65 high: the charger enabled
  if (leftovers) {
    CHECK_EQ(1u << 10, gpdr0 & (1u << 10));  // another's pin keeps its direction
    CHECK_EQ(1u << 10, Gpio(kGplr0) & (1u << 10));  // and its level
  }
  CHECK_EQ(1u << pxa::kSourceGpioOther, pxa::Read(pxa::kIntc + pxa::kIcmr) & (1u << pxa::kSourceGpioOther));
  HANDLE bound = nullptr;
  CHECK(SysIntrBound(36, &bound));
  CHECK(bound == g_Driver.BattIntEvent);
}

// The companion chip is RAM here: its lines can only be read back.
void CheckCompanionStoresAfterInit() {
  CHECK_EQ(0x5Au, pxa::Read(kCpnGpioKernelVa + kCpnGpio04));
  CHECK_EQ(0x00020000u, pxa::Read(kCpnGpioKernelVa + kCpnGpioData) & 0x00060000u);
  CHECK_EQ(0x000F0000u, pxa::Read(kCpnGpioKernelVa + kCpnGpio68));
  CHECK_EQ(0x66000000u, pxa::Read(kCpnGpioKernelVa + kCpnGpio48) & 0x66000000u);
}

void ForgetTheLoad() {
  InterruptDisable(36);
  UnmapAllWindows();
  ResetDriverStateForLoad();
  for (uint32_t offset = 0x0C; offset < 0x6C; offset += 4) {
    if (offset < 0x18 || offset >= 0x30) SetGpio(offset, 0);  // not the set and clear registers
  }
  SetGpio(kGpioGpcr0, ~0u);
  SetGpio(kGpioGpcr1, ~0u);
  SetGpio(kGpioGpcr2, ~0u);
}

}  // namespace

int RunProgram() {
  for (const Start& s : kStarts) {
    Printf("-- from the %s\n", s.name);
    ForgetTheLoad();
    if (s.bootLoaderLeftovers) LeaveBootLoaderState();
    // The platform's pack driver wrote the reserve level before the load.
    *(volatile uint8_t*)(kSharedPageKernelVa + kPageReserveLevel) = 200;
    const int before = CreatedThreads();
    CHECK(SPI_Init(0) != 0);
    CHECK_EQ(before + 1, CreatedThreads());
    CheckPinsAfterInit(s.bootLoaderLeftovers);
    CheckCompanionStoresAfterInit();
    CHECK_EQ(1, PageReadByte(kPageGaugeReloadRequest));
    CHECK_EQ(5, PageReadByte(kPageReserveLevel));
  }
  return ProgramResult();
}
