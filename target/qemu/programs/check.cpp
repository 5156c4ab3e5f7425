/*
 * Holds the one failure count that the check macros add to.
 */
#include "target/qemu/programs/check.h"

int g_failedChecks = 0;
