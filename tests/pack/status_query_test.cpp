// Control code 0: the status exchange on the wire, the frame pin, the output
// and the event pulses the status asks for.
#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

using Bytes = std::vector<uint8_t>;
using StatusQueryTest = PackTest;

// The output buffer offers 8 bytes but the status is only 4 long. The 0xEE fill shows that the
// call leaves bytes 4 to 7 alone and reports 4, not the size it was given.
TEST_F(StatusQueryTest, TenBytesWithTheFramePinHeldHighAndTheStatusInTheOutput) {
  pack().set_status(0x11, 0x22, 0x06, 0x44);
  ssp().clear_frames();
  std::array<uint8_t, 8> out{};
  out.fill(0xEE);
  DWORD returned = 0;
  ASSERT_TRUE(Ioctl(0, nullptr, 0, out.data(), 8, &returned).result);
  EXPECT_EQ(4u, returned);
  EXPECT_EQ((std::array<uint8_t, 8>{0x11, 0x22, 0x06, 0x44, 0xEE, 0xEE, 0xEE, 0xEE}), out);
  // Three command bytes and seven zeros make the ten frames of one exchange.
  EXPECT_EQ((Bytes{0xA1, 0x20, 0x20, 0, 0, 0, 0, 0, 0, 0}), Wire());
  for (const auto& f : ssp().frames()) EXPECT_EQ(FrameLine::HeldHigh, f.line);
  // The driver also keeps part of the answer: the third status byte (0x06) as the status code and
  // the fourth (0x44) beside it.
  EXPECT_EQ(0x06u, g_Driver.PackStatusCode);
  EXPECT_EQ(0x44u, g_Driver.PackStatusByte3);
}

// The query takes pin 24 from the port to hold it high by hand. Afterwards the pin must be on
// alternate function 2 again, or later reads and writes would go out without the port's own frame.
TEST_F(StatusQueryTest, GivesTheFramePinBackToThePortWithItsLatchLow) {
  pack().load_memory(0, {0x3C});
  Rewind();
  QueryStatus();
  EXPECT_EQ(2, hh->gpio().alternate_function(24));
  EXPECT_FALSE(hh->gpio().latch(24));
  EXPECT_TRUE(ssp().pin_carries_port(24));
  // The pack's memory is selected by the port's frame again.
  ssp().clear_frames();
  // The read still finds the byte at address 0, so the status exchange has not moved the cursor
  // that Rewind set.
  EXPECT_EQ(0x3C, ReadByte());
  for (const auto& f : ssp().frames()) EXPECT_EQ(FrameLine::PortDriven, f.line);
}

// Without a pack the exchange does not fail: each of the four bytes reads as 0xFF, and the driver
// stores that 0xFF as the status code like any other.
TEST_F(StatusQueryTest, NoPackReadsTheFloatingLine) {
  pack().detach();
  EXPECT_EQ((std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}), QueryStatus());
  EXPECT_EQ(0xFFu, g_Driver.PackStatusCode);
}

TEST_F(StatusQueryTest, ClosesTheHandlesItOpened) {
  // Counted just before the query, so handles that the fixture already holds do not matter.
  size_t before = hh->kernel().objects.open_handle_count();
  QueryStatus();
  EXPECT_EQ(before, hh->kernel().objects.open_handle_count());
}

struct PulseCase {
  const char* name;
  uint8_t code;
  bool removed;                           // companion status bit 6
  std::vector<std::u16string> expected;   // pulses, in order
};

class StatusPulses : public PackTest, public ::testing::WithParamInterface<PulseCase> {};

// Waiters block on each event before the query; a pulse makes its waiter
// ready, and they run in the order of the pulses.
TEST_P(StatusPulses, PulseTheEventsTheStatusAsksForInOrder) {
  const std::vector<std::u16string> names = {u"ExtendCriticalEvent", u"ExtendedBatteryCriticalLow",
                                             u"ExtendedBatteryRemoved"};
  // Naming the event makes the waiter's CreateEventW below open this same object, so a pulse
  // through the driver's handle reaches that waiter.
  hh->call([] { g_Driver.PackEvents[2] = CreateEventW(nullptr, FALSE, FALSE, L"ExtendCriticalEvent"); });
  auto seen = std::make_shared<std::vector<std::u16string>>();
  for (const auto& name : names) {
    hh->kernel().sched.spawn("waiter", [name, seen] {
      std::vector<WCHAR> wide(name.begin(), name.end());
      wide.push_back(0);
      HANDLE h = CreateEventW(nullptr, FALSE, FALSE, wide.data());
      // An event that is not pulsed lets its waiter time out after 1000 ms and record nothing. The
      // two-second run below outlasts that, so each waiter has ended before the list is compared.
      if (WaitForSingleObject(h, 1000) == WAIT_OBJECT_0) seen->push_back(name);
      CloseHandle(h);
    });
  }
  // A pulse releases only threads that are already waiting and leaves no signal behind, so the
  // waiters must block before the query.
  hh->run_for(millis(1));  // every waiter is waiting
  pack().set_status(0, 0, GetParam().code, 0);
  hh->cpn_status().poke(kCpnStatusSignals, GetParam().removed ? kPackRemovedBit : 0);
  QueryStatus();
  hh->run_for(seconds(2));
  EXPECT_EQ(GetParam().expected, *seen);
  for (const auto& name : names) {
    bool expected = std::count(GetParam().expected.begin(), GetParam().expected.end(), name) > 0;
    // The kernel's own count also catches a second pulse, which the waiter, gone after the first,
    // could not record.
    EXPECT_EQ(expected ? 1u : 0u, hh->kernel().objects.history(name).pulses);
  }
}

// Codes 18 and 20 are 2 and 4 with 0x10 added and act the same, while 0x22 pulses nothing. Code 6
// holds the bits of both 2 and 4 and pulses nothing either, so codes match as values, not bit by
// bit. Removal comes from the companion bit and adds its pulse after the critical one.
INSTANTIATE_TEST_SUITE_P(
    Codes, StatusPulses,
    ::testing::Values(
        PulseCase{"Code2", 2, false, {u"ExtendCriticalEvent"}},
        PulseCase{"Code18", 18, false, {u"ExtendCriticalEvent"}},
        PulseCase{"Code4", 4, false, {u"ExtendedBatteryCriticalLow"}},
        PulseCase{"Code20", 20, false, {u"ExtendedBatteryCriticalLow"}},
        PulseCase{"Code6", 6, false, {}},
        PulseCase{"Code0x22", 0x22, false, {}},
        PulseCase{"Code0Removed", 0, true, {u"ExtendedBatteryRemoved"}},
        PulseCase{"Code4Removed", 4, true, {u"ExtendedBatteryCriticalLow", u"ExtendedBatteryRemoved"}},
        PulseCase{"Code2Removed", 2, true, {u"ExtendCriticalEvent", u"ExtendedBatteryRemoved"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusQueryTest, CriticalStatusBeforeTheMonitorOpenedItsEventPulsesNothing) {
  HANDLE opened = g_Driver.PackEvents[2];  // as before the monitor thread's start
  g_Driver.PackEvents[2] = nullptr;
  pack().set_status(0, 0, 2, 0);
  QueryStatus();
  g_Driver.PackEvents[2] = opened;
  const Event* e = hh->kernel().objects.find_event(u"ExtendCriticalEvent");
  // Either outcome will do: the named event was never created, or it exists and was not pulsed.
  EXPECT_TRUE(e == nullptr || e->pulses == 0);
}

}  // namespace
}  // namespace vh::test
