// Checks for the programs on the board: each failed check is printed with its
// line and makes the program's result 1.
#pragma once

#include <stdint.h>

#include "target/qemu/os/layer.h"

// Programs that print their own message for a failed case add to this count directly, so it must
// stay visible outside the macros.
extern int g_failedChecks;

// A failure does not stop the program, so later checks still run. The do-while makes the macro one
// statement, usable as an unbraced loop body.
#define CHECK(condition)                                                   \
  do {                                                                     \
    if (!(condition)) {                                                    \
      Printf("CHECK FAILED %s:%d: %s\n", __FILE__, __LINE__, #condition);  \
      ++g_failedChecks;                                                    \
    }                                                                      \
  } while (0)

// Each side is evaluated once and compared as 32 bits: -1 equals 0xFFFFFFFF, and higher bits are
// dropped.
#define CHECK_EQ(expected, actual)                                                     \
  do {                                                                                 \
    uint32_t e_ = (uint32_t)(expected), a_ = (uint32_t)(actual);                       \
    if (e_ != a_) {                                                                    \
      Printf("CHECK FAILED %s:%d: %s == %s: 0x%x != 0x%x\n", __FILE__, __LINE__,       \
             #expected, #actual, e_, a_);                                              \
      ++g_failedChecks;                                                                \
    }                                                                                  \
  } while (0)

// Read the count last: a check that fails after this call no longer changes the result.
inline int ProgramResult() { return g_failedChecks == 0 ? 0 : 1; }
