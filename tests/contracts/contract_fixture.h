// The driver loaded on a virtual handheld, seen from its counterparties: the
// platform's components that wait on its events, read its registry values and
// page fields, and the device manager that loads its card's driver.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/peers/event_waiter.h"
#include "platform/peers/stream_client.h"
#include "tests/monitor/monitor_fixture.h"

namespace vh::test {

class ContractTest : public MonitorTest {
 protected:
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
  // Another component asks the monitor thread for work: the bits in
  // EventFlags, then a SetEvent on its own handle to "BATTINT".
  void AskMonitor(uint8_t flag_bits) {
    set_flags(flags() | flag_bits);
    hh->call([] {
      HANDLE h = CreateEventW(nullptr, FALSE, FALSE, L"BATTINT");
      SetEvent(h);
      CloseHandle(h);
    });
  }
  // The platform's option-pack driver leaves an event code for the monitor,
  // which announces it at its next event pass; afterwards the bit is taken
  // back, so that later passes announce nothing.
  void AnnouncePackEvent(uint8_t code) {
    hh->set_page_field(kPagePackEventCode, 1, code);
    AskMonitor(kEventPackDispatch);
    RunUntilIdle();
    set_flags(flags() & ~kEventPackDispatch);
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
    set_flags(flags() & ~kEventPackDispatch);
  }

  std::vector<std::unique_ptr<peers::EventWaiter>> waiters_;
};

}  // namespace vh::test
