// The handheld kernel's fixed map of kernel virtual addresses, in 1 MB
// sections, uncached: the processor's blocks at 0xB4000000 (physical
// 0x40000000), and the layer's own flash and SDRAM where they are. The
// companion chip (0xA6000000) and the shared page (0xAFFFE000) have no model
// on this board; their kernel addresses are mapped onto RAM that stands in
// for them, so the driver's stores there land and read back, and nothing
// else happens. Everything else faults.
#include "target/qemu/os/layer.h"
#include "target/qemu/os/mmu.h"

namespace {

struct FixedMapping {
  uint32_t kernelVa;
  uint32_t physical;
  uint32_t bytes;
  bool standIn;  // RAM standing in for a block with no model here
};

const FixedMapping kFixedMap[] = {
    {0x00000000u, 0x00000000u, 0x01000000u, false},  // flash: the layer's code
    {0xA0000000u, 0xA0000000u, 0x03C00000u, false},  // SDRAM: the layer's data
    {pxa::kPeripheralKernelVa, pxa::kPeripheralPhysical, pxa::kPeripheralSpan, false},
    {0xA6000000u, 0xA3F00000u, 0x00100000u, true},   // companion chip
    {0xAFF00000u, 0xA3E00000u, 0x00100000u, true},   // shared page (at +0xFE000)
};

alignas(16384) uint32_t g_firstLevel[4096];

}  // namespace

uint32_t* mmu::FirstLevelTable() { return g_firstLevel; }

uint32_t KernelToPhysical(uint32_t kernelVa) {
  for (const FixedMapping& m : kFixedMap) {
    if (kernelVa - m.kernelVa < m.bytes) return m.physical + (kernelVa - m.kernelVa);
  }
  return 0;
}

bool IsRamStandIn(uint32_t kernelVa) {
  for (const FixedMapping& m : kFixedMap) {
    if (kernelVa - m.kernelVa < m.bytes) return m.standIn;
  }
  return false;
}

void EnableMmuWithKernelMap() {
  for (uint32_t& entry : g_firstLevel) entry = mmu::kFault;
  for (const FixedMapping& m : kFixedMap) {
    for (uint32_t off = 0; off < m.bytes; off += mmu::kSectionBytes) {
      g_firstLevel[(m.kernelVa + off) >> 20] =
          ((m.physical + off) & 0xFFF00000u) | mmu::kSectionReadWrite | mmu::kSectionType;
    }
  }
  const uint32_t clientDomain0 = 0x1u;
  asm volatile("mcr p15, 0, %0, c2, c0, 0" : : "r"(g_firstLevel) : "memory");
  asm volatile("mcr p15, 0, %0, c3, c0, 0" : : "r"(clientDomain0));
  mmu::InvalidateTlbs();
  uint32_t control;
  asm volatile("mrc p15, 0, %0, c1, c0, 0" : "=r"(control));
  // The handheld's kernel runs with alignment faults on: an unaligned word
  // access aborts instead of loading rotated bytes.
  control |= mmu::kMmuEnable | mmu::kAlignmentCheck;
  asm volatile("mcr p15, 0, %0, c1, c0, 0" : : "r"(control) : "memory");
  mmu::InvalidateTlbs();
}
