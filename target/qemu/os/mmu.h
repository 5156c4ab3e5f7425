// The ARMv5 (XScale) MMU's first- and second-level descriptors, as the layer
// writes them: one domain (0, client), every mapped page read-write.
#pragma once

#include <stdint.h>

namespace mmu {

static const uint32_t kSectionBytes = 0x100000u;
static const uint32_t kPageBytes = 0x1000u;
static const uint32_t kPagesPerSection = 256;

static const uint32_t kFault = 0;
static const uint32_t kBufferable = 1u << 2, kCacheable = 1u << 3;
static const uint32_t kSectionType = 0x2u | (1u << 4);  // bit 4: set on ARMv5
static const uint32_t kSectionReadWrite = 3u << 10;     // AP = 11
static const uint32_t kCoarseTableType = 0x1u | (1u << 4);
static const uint32_t kSmallPageType = 0x2u;
static const uint32_t kSmallPageReadWrite = 0xFFu << 4; // AP0-AP3 = 11

// SCTLR (CP15 c1) bits.
static const uint32_t kMmuEnable = 1u << 0, kAlignmentCheck = 1u << 1;

inline void InvalidateTlbs() {
  asm volatile("mcr p15, 0, %0, c8, c7, 0" : : "r"(0) : "memory");
  // XScale: a CP15 change takes effect once a read of CP15 has completed.
  uint32_t wait;
  asm volatile("mrc p15, 0, %0, c2, c0, 0\n\tmov %0, %0\n\tsub pc, pc, #4" : "=r"(wait) : : "memory");
}

uint32_t* FirstLevelTable();

}  // namespace mmu
