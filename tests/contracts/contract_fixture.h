// The driver loaded on a virtual handheld, seen from its counterparties: the
// platform's components that wait on its events, read its registry values and
// page fields, and the device manager that loads its card's driver.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <stdexcept>
#include <string_view>

#include "platform/page_fields.h"
#include "platform/peers/battery_requests.h"
#include "platform/peers/event_waiter.h"
#include "platform/peers/stream_client.h"
#include "tests/monitor/monitor_fixture.h"

namespace vh::test {

// The page's layout and EventFlags' bits as the platform documents them, not
// as the driver's headers spell them.
inline uint32_t At(std::string_view field) {
  auto f = find_page_field(field);
  if (!f) throw std::invalid_argument("no page field of that name");
  return f->offset;
}
inline constexpr uint8_t kFlagCheckCard = 0x01, kFlagRefresh = 0x02, kFlagPackDispatch = 0x04,
                         kFlagRefreshRunning = 0x10, kFlagSuspendedInRefresh = 0x20;

class ContractTest : public MonitorTest {
 protected:
  uint64_t interrupt_dones() const { return hh->kernel().interrupts.done_count(Handheld::kBatterySysIntr); }
  // The platform's interrupt layer signals "BATTINT" from software.
  void SignalBattInt() { hh->kernel().interrupts.set_event(Handheld::kBatterySysIntr); }
  uint8_t flags() const { return hh->page_byte(At("EventFlags")); }
  void set_flags(uint8_t v) { hh->set_page_field(At("EventFlags"), 1, v); }
  // Refreshes that started (EventFlags bit 4 written set over a clear bit).
  std::vector<Nanos> refresh_starts(Nanos from = 0) const {
    std::vector<Nanos> out;
    bool running = false;
    for (const auto& a : hh->bus().trace()) {
      if (a.kernel_va != kPageVa + At("EventFlags") || !a.write) continue;
      bool now_running = (a.value & kFlagRefreshRunning) != 0;
      if (now_running && !running && a.t >= from) out.push_back(a.t);
      running = now_running;
    }
    return out;
  }
  void TearDown() override {
    if (hh) {
      for (auto& w : waiters_) w->stop();
      hh->run_until([this] {
        for (auto& w : waiters_) {
          if (!w->ended()) return false;
        }
        return true;
      }, seconds(3));
    }
    MonitorTest::TearDown();
    waiters_.clear();
  }
  peers::EventWaiter& Waiter(const std::u16string& name, peers::EventWaiter::Timing timing = {}) {
    waiters_.push_back(std::make_unique<peers::EventWaiter>(*hh, name, timing));
    return *waiters_.back();
  }
  // Another component asks the monitor thread for work (platform/peers/battery_requests.h).
  void AskMonitor(uint8_t flag_bits) {
    hh->call([this, flag_bits] { peers::ask_battery_monitor(*hh, flag_bits); });
  }
  // The platform's option-pack driver leaves an event code for the monitor,
  // which announces it at its next event pass; afterwards the bit is taken
  // back, so that later passes announce nothing.
  void AnnouncePackEvent(uint8_t code) {
    hh->call([this, code] { peers::announce_pack_event(*hh, code); });
    RunUntilIdle();
    set_flags(flags() & ~kFlagPackDispatch);
  }
  // A client's status query of the option pack (control code 0), through the
  // device manager, with the pack answering `code` as its status code.
  void QueryPackStatus(uint8_t code) {
    if (!hh->option_pack().attached()) hh->option_pack().attach();
    hh->option_pack().set_status(0, 0, code, 0);
    hh->call([this] {
      peers::StreamClient client(*hh);
      ASSERT_TRUE(client.open());
      BYTE out[4] = {};
      DWORD returned = 0;
      EXPECT_TRUE(client.io_control(0, nullptr, 0, out, sizeof out, &returned));
      client.close();
    });
  }
  // Suspends and resumes the system; the monitor's pass after the resume
  // runs, and the requests it leaves standing are taken back.
  void SuspendAndResume() {
    Suspend();
    hh->run_for(seconds(2));
    Resume();
    RunUntilIdle();
    set_flags(flags() & ~kFlagPackDispatch);
  }

  std::vector<std::unique_ptr<peers::EventWaiter>> waiters_;
};

}  // namespace vh::test
