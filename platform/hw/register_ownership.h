// Which bits of a register the battery driver owns, and what a store by it
// changes there. The processor's and the companion chip's blocks are shared
// with the boot loader and the platform's other drivers: they set other pins'
// functions and directions, other clock and interrupt bits, before the battery
// driver loads. A store of the battery driver that changes one of those bits
// is a fault even where nothing on this handheld would notice it, because on
// the real one another driver owns that bit.
//
// "Changes" is what the hardware does with the store, by the kind of the
// register:
//   - a latch takes the value: every bit that differs from the latch changes;
//   - a set or clear alias (GPSR, GPCR) changes the latch only where a 1 is
//     written, and only where the latch is not already so;
//   - a write-1-to-clear status clears only the set bits a 1 is written to;
//   - an action register (a data port, a command, a counter) acts on every
//     store, whatever it holds: only its owner may store to it at all;
//   - a read-only register ignores every store.
#pragma once

#include <cstdint>
#include <string>

namespace vh {

enum class StoreKind { Latch, WriteOneToClear, Action, ReadOnly };

// The bits of `before` that a store of `written` changes and that the driver
// does not own.
inline uint32_t ForeignChange(StoreKind kind, uint32_t owned, uint32_t before, uint32_t written) {
  switch (kind) {
    case StoreKind::Latch:
      return (before ^ written) & ~owned;
    case StoreKind::WriteOneToClear:
      return written & before & ~owned;
    case StoreKind::Action:
      return ~owned;
    case StoreKind::ReadOnly:
      return 0;
  }
  return 0;
}

// One register's share: the bits the driver owns, what the register holds
// when the driver loads, and how a store changes it.
struct OwnedRegister {
  uint32_t offset;
  uint32_t owned;
  uint32_t boot;
  StoreKind kind = StoreKind::Latch;
};

// A store of the driver that changed bits it does not own.
struct ForeignStore {
  int64_t t;            // device time, ns
  int thread;           // simulated thread id, 0 = the suspend and resume context
  std::string block;    // the block that decoded it
  uint32_t address;     // as the driver issued it
  uint32_t kernel_va;   // where it landed
  uint32_t value;       // what was stored
  uint32_t foreign;     // the bits it changed that the driver does not own
};

}  // namespace vh
