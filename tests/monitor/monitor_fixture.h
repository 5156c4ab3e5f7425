// A virtual handheld with the driver loaded and the bus traced, and the few
// looks at it that the monitor's tests share.
#pragma once

#include <string>
#include <vector>

#include "driver/registers.h"
#include "platform/kernel/wide_text.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {

class MonitorTest : public HandheldTest {
 protected:
  static constexpr uint32_t kPageVa = SharedPage::kKernelVa;

  void SetUp() override {
    HandheldTest::SetUp();
    hh->bus().set_tracing(true);
  }

  // Loads the driver and lets the monitor thread run its first iteration.
  void StartMonitor() {
    LoadDriver();
    RunUntilIdle();
  }

  // True while the monitor thread stands in its wait on "BATTINT" (not in a
  // pass, nor ready to start one).
  bool MonitorIdle() const {
    const SimThread* t = hh->kernel().objects.thread_of(from_handle(g_Driver.MonitorThread));
    return t != nullptr && t->state == SimThread::State::Blocked &&
           t->waiting_on == event(u"BATTINT");
  }
  // Runs until the monitor thread has finished what it has to do and waits
  // again; passes take as long as the gauge and the card handling make them.
  void RunUntilIdle(Nanos limit = seconds(4)) {
    ASSERT_TRUE(hh->run_until([this] { return MonitorIdle(); }, limit));
  }

  // Records when each suspend was taken (after the power-down entry) and
  // each resume began (before the power-up entry), with the event passes
  // done by then. The listener lives as long as the fixture.
  struct PowerState {
    Nanos t;
    uint64_t interrupt_dones;
  };
  std::vector<PowerState> suspends, resumes;
  void RecordPowerStates() {
    hh->power().on_power_state.push_back([this](bool suspended) {
      (suspended ? suspends : resumes).push_back({hh->now(), interrupt_dones()});
    });
  }

  const Event* event(const std::u16string& name) const {
    return hh->kernel().objects.find_event(name);
  }
  uint64_t pulses(const std::u16string& name) const {
    const Event* e = event(name);
    return e ? e->pulses : 0;
  }
  uint64_t sets(const std::u16string& name) const {
    const Event* e = event(name);
    return e ? e->sets : 0;
  }
  uint8_t flags() const { return hh->page_byte(kPageEventFlags); }
  void set_flags(uint8_t v) { hh->set_page_field(kPageEventFlags, 1, v); }
  uint64_t interrupt_dones() const { return hh->kernel().interrupts.done_count(kSysIntrBattery); }
  // Another component signals "BATTINT" from software.
  void SignalBattInt() { hh->kernel().interrupts.set_event(kSysIntrBattery); }

  // Asks for a suspend and runs until it has been taken: no driver thread
  // runs in between, so the page and lines are as the power-down entry left them.
  void Suspend() {
    hh->request_suspend();
    ASSERT_TRUE(hh->run_until([this] { return hh->suspended(); }, millis(1)));
  }
  // Presses the power button and runs until the resume has been taken, before
  // any thread has run again.
  void Resume() {
    hh->press_power_button();
    ASSERT_TRUE(hh->run_until([this] { return !hh->suspended(); }, millis(1)));
  }

  // Accesses recorded at a kernel address, from `from` on.
  std::vector<BusAccess> accesses_at(uint32_t kernel_va, bool writes, Nanos from = 0) const {
    std::vector<BusAccess> out;
    for (const auto& a : hh->bus().trace()) {
      if (a.kernel_va == kernel_va && a.write == writes && a.t >= from) out.push_back(a);
    }
    return out;
  }
  // Refreshes that started (EventFlags bit 4 written set over a clear bit), from `from` on.
  std::vector<Nanos> refresh_starts(Nanos from = 0) const {
    std::vector<Nanos> out;
    bool running = false;
    for (const auto& a : hh->bus().trace()) {
      if (a.kernel_va != kPageVa + kPageEventFlags || !a.write) continue;
      bool now_running = (a.value & kEventRefreshRunning) != 0;
      if (now_running && !running && a.t >= from) out.push_back(a.t);
      running = now_running;
    }
    return out;
  }
};

}  // namespace vh::test
