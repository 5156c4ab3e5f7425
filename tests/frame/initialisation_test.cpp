// SPI_Init and the stream entry points that do no work.
#include <gtest/gtest.h>

#include <vector>

#include "driver/battery_page.h"
#include "driver/battmgr.h"
#include "driver/driver_state.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

using InitTest = HandheldTest;

struct Write {
  uint32_t kernel_va;
  uint32_t set;    // bits the write sets (for a plain store: the value stored)
  uint32_t clear;  // bits it clears
  bool store;  // a plain store; every other write is the second half of a read-modify-write
};

// What SPI_Init writes, in order, on a board as the boot loader and the
// platform's other drivers leave it: each read-modify-write writes back what
// it read with exactly its own bits changed, whatever the other bits hold;
// the GPIO block's write-only set and clear registers get a plain store of
// just the pins' bits.
const Write kInitWrites[] = {
    // SSP pins
    {0xB4E00024, 0x0C000000, 0, true}, {0xB4E00018, 0x03800000, 0, true},
    {0xB4E0000C, 0x03800000, 0, false}, {0xB4E0000C, 0, 0x0C000000, false},
    {0xB4E00058, 0x005A8000, 0, false}, {0xA60C0004, 0x0000005A, 0, true},
    {0xA60C0008, 0x00020000, 0, false}, {0xA60C0008, 0, 0x00040000, false},
    // SD slot power off on GPIO 60
    {0xB4E00028, 0x10000000, 0, true}, {0xB4E00010, 0x10000000, 0, false},
    {0xB4E00060, 0, 0x03000000, false},
    // companion GPIO set-up
    {0xA60C0004, 0, 0x00000003, false}, {0xA60C0004, 0x00000002, 0, false},
    {0xA60C0010, 0, 0xFFF00000, false}, {0xA60C004C, 0x0000000F, 0, false},
    {0xA60C0068, 0, 0xFFFF0000, false}, {0xA60C0068, 0x000F0000, 0, false},
    {0xA60C0070, 0x00000100, 0, false},
    // companion lines, source 24 unmasked
    {0xA60C000C, 0x00008000, 0, false}, {0xA60C0000, 0x80000000, 0, false},
    {0xA60C0000, 0, 0x4C000000, false}, {0xA6030008, 0, 0x01000000, false},
    {0xA60C0070, 0x00000080, 0, false}, {0xA60C0048, 0x66000000, 0, false},
    // charge lines
    {0xB4E00014, 0x00002217, 0, false}, {0xB4E00064, 0, 0x0C0C033F, false},
    // GaugeReloadRequest
    {0xAFFFE0BC, 0x01, 0, true},
    // GPIO 3 a plain input, GPIO 65 high
    {0xB4E00054, 0, 0x000000C0, false}, {0xB4E0000C, 0, 0x00000008, false},
    {0xB4E00020, 0x00000002, 0, true},
};

TEST_F(InitTest, WritesEveryRegisterInOrderEachChangeAReadThenAWriteButThePinStores) {
  hh->bus().set_tracing(true);
  LoadDriver();
  const auto& trace = hh->bus().trace();
  std::vector<size_t> writes;
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].write) writes.push_back(i);
  }
  ASSERT_EQ(writes.size(), std::size(kInitWrites));
  for (size_t n = 0; n < writes.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "write " << n);
    const BusAccess& w = trace[writes[n]];
    EXPECT_EQ(w.kernel_va, kInitWrites[n].kernel_va);
    if (kInitWrites[n].store) {
      EXPECT_EQ(w.value, kInitWrites[n].set);
    } else {
      ASSERT_GT(writes[n], 0u);
      const BusAccess& r = trace[writes[n] - 1];
      EXPECT_FALSE(r.write);
      EXPECT_EQ(r.kernel_va, w.kernel_va) << "a read-modify-write reads the register it writes";
      EXPECT_EQ(w.value, (r.value & ~kInitWrites[n].clear) | kInitWrites[n].set);
    }
  }
}

TEST_F(InitTest, LeavesTheSlotPowerOffAndTheChargerEnabledWhateverTheyWere) {
  hh->gpio().preset_latch(60, true);
  hh->gpio().preset_latch(65, false);
  LoadDriver();
  EXPECT_TRUE(hh->gpio().is_output(60));
  EXPECT_FALSE(hh->gpio().level(60));
  EXPECT_TRUE(hh->gpio().level(65));
  for (int pin : {64, 65, 66, 68, 73, 77}) {
    EXPECT_TRUE(hh->gpio().is_output(pin)) << pin;
    EXPECT_EQ(hh->gpio().alternate_function(pin), 0) << pin;
  }
  EXPECT_FALSE(hh->gpio().is_output(3));
}

TEST_F(InitTest, BindsInterrupt36ToBattintAndOpensItsEvents) {
  LoadDriver();
  EXPECT_TRUE(hh->kernel().interrupts.bound(36));
  for (auto name : {u"BATTINT", u"PwrActiveEvent", u"WlessBattOnEvent"}) {
    EXPECT_NE(hh->kernel().objects.find_event(name), nullptr);
  }
  EXPECT_EQ(hh->page_byte(kPageGaugeReloadRequest), 1);
  EXPECT_EQ(g_Driver.FirstPass, 1);
  EXPECT_FALSE(hh->cpn_interrupts().masked(24));
}

// Register windows must be uncached: a cached status register would read
// stale. The battery interrupt needs nothing of the OAL beyond its number.
TEST_F(InitTest, MapsEveryWindowUncachedReadWriteAndAsksTheOalForNoDataBlock) {
  LoadDriver();
  int binds = 0;
  for (const VirtualMemory::Call& c : hh->kernel().vm.calls()) {
    if (c.kind != VirtualMemory::Call::Bind) continue;
    ++binds;
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.protect, VirtualMemory::kReadWrite | VirtualMemory::kNoCache)
        << "binding to 0x" << std::hex << c.kernel_va;
  }
  EXPECT_GT(binds, 0);
  EXPECT_TRUE(hh->kernel().interrupts.bound(36));
  EXPECT_TRUE(hh->kernel().interrupts.enable_data(36).empty());
}

TEST_F(InitTest, LimitsTheReserveLevelToFive) {
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 0}, {5, 5}, {6, 5}, {7, 5}, {255, 5}};
  for (auto [before, after] : cases) {
    hh.reset();
    hh = std::make_unique<Handheld>();
    hh->set_page_field(kPageReserveLevel, 1, before);
    LoadDriver();
    EXPECT_EQ(hh->page_byte(kPageReserveLevel), after) << int(before);
    hh->unload_driver();
  }
}

TEST_F(InitTest, TouchesNoPageByteOutsideItsFields) {
  for (uint32_t off = 0; off < SharedPage::kSize; ++off) {
    hh->set_page_field(off, 1, (off * 7 + 3) & 0xFF);
  }
  hh->set_page_field(kPageReserveLevel, 1, 2);
  auto before = hh->page().bytes();
  LoadDriver();
  auto after = hh->page().bytes();
  for (uint32_t off = 0; off < SharedPage::kSize; ++off) {
    if (off == kPageGaugeReloadRequest) continue;
    EXPECT_EQ(after[off], before[off]) << "offset 0x" << std::hex << off;
  }
}

TEST_F(InitTest, AFailedInterruptBindingReturnsZeroWithoutStartingTheThread) {
  hh->kernel().faults.fail_nth(Service::InterruptInitialize, 1);
  EXPECT_FALSE(hh->load_driver());
  EXPECT_TRUE(hh->kernel().sched.live_threads().empty());
  EXPECT_NE(g_Driver.GpioRegs, 0u) << "the windows stay mapped";
  EXPECT_EQ(g_Driver.MonitorThread, nullptr);
}

TEST_F(InitTest, AFailedThreadStartReturnsZeroWithTheInterruptBound) {
  hh->kernel().faults.fail_nth(Service::CreateThread, 1);
  EXPECT_FALSE(hh->load_driver());
  EXPECT_TRUE(hh->kernel().interrupts.bound(36));
  EXPECT_TRUE(hh->kernel().sched.live_threads().empty());
  EXPECT_EQ(hh->page_byte(kPageGaugeReloadRequest), 1);
}

TEST_F(InitTest, AFailedWindowMappingReturnsZeroWithNothingMapped) {
  hh->kernel().faults.fail_binding_to(0xA6030000);
  EXPECT_FALSE(hh->load_driver());
  EXPECT_EQ(hh->kernel().vm.reservation_count(), 0u);
  EXPECT_FALSE(hh->kernel().interrupts.bound(36));
  EXPECT_NE(hh->kernel().objects.find_event(u"BATTINT"), nullptr) << "BATTINT stays open";
}

TEST_F(InitTest, TrivialEntryPointsAnswerAndStopNothing) {
  LoadDriver();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(hh->call([] { return SPI_Open(1, 0, 0); }), 4u);
  for (DWORD ctx : {0u, 4u, 0xFFFFFFFFu}) EXPECT_EQ(hh->call([ctx] { return SPI_Close(ctx); }), 1);
  for (LONG distance : {0, 1, -1, 0x7FFFFFFF}) {
    for (DWORD method : {0u, 1u, 2u}) {
      EXPECT_EQ(hh->call([=] { return SPI_Seek(4, distance, method); }), 0xFFFFFFFFu);
    }
  }
  EXPECT_EQ(hh->call([] { return SPI_Deinit(1); }), 1);
  EXPECT_EQ(hh->call([] { return SPI_DllEntry(nullptr, 0, nullptr); }), 1);
  hh->run_for(seconds(1));
  ASSERT_EQ(hh->kernel().sched.live_threads().size(), 1u) << "the monitor thread keeps running";
  EXPECT_TRUE(hh->kernel().interrupts.bound(36));
}

TEST_F(InitTest, UnloadStopsTheThreadAndReleasesEverything) {
  LoadDriver();
  hh->run_for(seconds(7));
  hh->unload_driver();
  EXPECT_TRUE(hh->kernel().sched.live_threads().empty());
  EXPECT_EQ(hh->kernel().vm.reservation_count(), 0u);
  EXPECT_FALSE(hh->kernel().interrupts.bound(36));
  EXPECT_EQ(hh->kernel().objects.open_handle_count(), 0u);
  EXPECT_TRUE(hh->load_driver()) << "a second load starts afresh";
}

}  // namespace
}  // namespace vh::test
