// A virtual handheld with the driver loaded, for tests of the driver. Any
// access that no block decoded, and any store of the driver to a bit it does
// not own, fails the test at its end.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "driver/battery_page.h"
#include "driver/driver_state.h"
#include "platform/handheld.h"

namespace vh::test {

class HandheldTest : public ::testing::Test {
 protected:
  void SetUp() override { hh = std::make_unique<Handheld>(config); }
  void TearDown() override;
  // Loads the driver and expects SPI_Init to succeed.
  void LoadDriver();
  // The bus trace without the monitor thread's own accesses: what the client
  // calls of a test did.
  std::vector<BusAccess> ClientTrace() const;
  // Accesses that landed nowhere, as readable text.
  std::string StrayAccesses() const;
  // The driver's stores that changed bits it does not own, as readable text.
  std::string ForeignStores() const;
  // Runs `body` under `seeds` pre-emption schedules (seeds 1..n; the
  // environment's BATTMGR_SCHEDULES overrides n for a longer campaign), each
  // on a fresh handheld set up as SetUp() does. Stops at the first schedule
  // under which the body fails and names its seed: the failing interleaving
  // replays with config.preempt_seed set to it.
  void ForEachSchedule(int seeds, const std::function<void()>& body);
  // Runs `first` on a client thread, and at its n-th pre-emption point (a
  // kernel call or bus access) starts `interloper` on a client thread of
  // higher priority, which therefore runs there at once; for every n from 1
  // to the number of points `first` passes alone, each on a fresh handheld
  // set up as SetUp() does, calling `check` after both have returned. Stops
  // at the first step under which a check fails and names it.
  void ForEachStep(const std::function<void()>& first, const std::function<void()>& interloper,
                   const std::function<void()>& check);
  // Runs every body on its own client thread, all made ready at once, and
  // runs until all have returned (at most `limit`); false when some did not.
  bool RunTogether(const std::vector<std::function<void()>>& bodies, Nanos limit = seconds(60));

  WorldConfig config;
  std::unique_ptr<Handheld> hh;
  bool expect_no_stray_accesses = true;
  // Every store of the driver leaves the bits of the boot loader and the
  // platform's other drivers as they were (register_ownership.h).
  bool expect_no_foreign_stores = true;
};

}  // namespace vh::test
