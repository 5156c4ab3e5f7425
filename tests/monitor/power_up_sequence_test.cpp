// The power-up entry restores the companion chip and the pins in a fixed
// order, each read-modify-write changing only the bits of its step, whatever
// the registers held (all zeros or all ones) across the suspend; and it asks
// the monitor thread for its card check, refresh and pack dispatch even when
// nothing was asked for before.
#include <map>

#include "tests/monitor/monitor_fixture.h"

namespace vh::test {
namespace {

// Kernel addresses, because the trace records accesses by kernel address and the steps are
// compared with it directly.
constexpr uint32_t kGpio = Handheld::kGpioVa, kCpnInt = Handheld::kCpnIntVa,
                   kCpnGpio = Handheld::kCpnGpioVa, kPage = SharedPage::kKernelVa;

using PowerUpSequenceTest = MonitorTest;

struct Step {
  const char* what;
  uint32_t va;
  bool store;      // a plain store of `set`; else a read-modify-write
  // For a read-modify-write the expected value is (read | set) & ~clear. Each such step in the
  // tables uses only one of the two masks, so the order of the two operations does not matter.
  uint32_t set, clear;
};

// One entry for each expected write, in order; steps on the same register stay separate. With "cpn
// +04" reading 0xFFFFFFFF, the first step must write 0xFFFFFFFC, and the second, reading that
// back, 0xFFFFFFFE. The slot entry holds for an empty slot.
const Step kPowerUp[] = {
    {"cpn +04 field cleared", kCpnGpio + 0x04, false, 0, 0x3},
    {"cpn +04 field 2", kCpnGpio + 0x04, false, 0x2, 0},
    {"cpn +10 top bits cleared", kCpnGpio + 0x10, false, 0, 0xFFF00000},
    {"cpn +4C low nibble", kCpnGpio + 0x4C, false, 0xF, 0},
    {"cpn +68 upper half cleared", kCpnGpio + 0x68, false, 0, 0xFFFF0000},
    {"cpn +68 bits 16-19", kCpnGpio + 0x68, false, 0x000F0000, 0},
    {"cpn +70 bit 8", kCpnGpio + 0x70, false, 0x100, 0},
    {"source 13 acknowledged", kCpnInt + 0x00, true, 0x2000, 0},
    {"source 13 acknowledged again", kCpnInt + 0x10, true, 0x2000, 0},
    {"source 13 unmasked", kCpnInt + 0x08, false, 0, 0x2000},
    {"slot power off (no card)", kGpio + 0x28, false, 0x10000000, 0},
    {"GPIO 60 an output", kGpio + 0x10, false, 0x10000000, 0},
    {"GPIO 60 a plain GPIO", kGpio + 0x60, false, 0, 0x03000000},
    {"wake request taken", kPage + kPageWakeSignalRequest, true, 0, 0},
    {"source 5 acknowledged", kCpnInt + 0x00, true, 0x20, 0},
    {"source 5 acknowledged again", kCpnInt + 0x10, true, 0x20, 0},
    {"source 5 unmasked", kCpnInt + 0x08, false, 0, 0x20},
    {"GPIO 26-27 low", kGpio + 0x24, false, 0x0C000000, 0},
    {"GPIO 23-25 high", kGpio + 0x18, false, 0x03800000, 0},
    {"GPIO 23-25 outputs", kGpio + 0x0C, false, 0x03800000, 0},
    {"GPIO 26-27 inputs", kGpio + 0x0C, false, 0, 0x0C000000},
    {"SSP functions", kGpio + 0x58, false, 0x005A8000, 0},
    {"cpn +04 a store of 0x5A", kCpnGpio + 0x04, true, 0x5A, 0},
    {"line 17 set", kCpnGpio + 0x08, false, 0x20000, 0},
    {"line 18 cleared", kCpnGpio + 0x08, false, 0, 0x40000},
    {"pack event code cleared", kPage + kPagePackEventCode, true, 0, 0},
};

TEST_F(PowerUpSequenceTest, RestoresTheBlocksInOrderChangingOnlyTheBitsOfEachStep) {
  const uint32_t cpn_registers[] = {0x04, 0x08, 0x10, 0x4C, 0x68, 0x70};
  for (uint32_t preset : {0x00000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << std::hex << preset);
    TearDown();
    SetUp();
    StartMonitor();
    Suspend();
    // Poked after the suspend, because the power-down entry itself writes +04 and +08 and would
    // alter the preset before the power-up entry saw it.
    for (uint32_t offset : cpn_registers) hh->cpn_gpio().poke(offset, preset);
    hh->set_page_field(kPageWakeSignalRequest, 1, 0x5A);
    hh->run_for(seconds(5));
    // Cleared last, so that the trace holds only the resume. Resume() returns before any thread
    // runs, which keeps the monitor thread's own writes out of the comparison.
    hh->bus().clear_trace();
    Resume();

    std::vector<BusAccess> writes;
    std::vector<uint32_t> before;  // what the driver read at the address just before each write
    // Only reads update this map. A step that reused an older value instead of reading the
    // register again would be compared with the latest read, not with the latest write.
    std::map<uint32_t, uint32_t> last_read;
    for (const auto& a : hh->bus().trace()) {
      if (!a.write) {
        last_read[a.kernel_va] = a.value;
        continue;
      }
      if (a.kernel_va == kPage + kPageEventFlags) continue;  // checked below
      writes.push_back(a);
      // The 0 stands in when nothing was read at the address; a plain store ignores it.
      before.push_back(last_read.count(a.kernel_va) ? last_read[a.kernel_va] : 0u);
    }
    // Must stay an ASSERT: the loop indexes kPowerUp by write number, and a surplus write would
    // run past its end.
    ASSERT_EQ(writes.size(), std::size(kPowerUp));
    for (size_t i = 0; i < writes.size(); ++i) {
      const Step& s = kPowerUp[i];
      SCOPED_TRACE(s.what);
      EXPECT_EQ(writes[i].kernel_va, s.va) << "write " << i;
      uint32_t expected = s.store ? s.set : ((before[i] | s.set) & ~s.clear);
      EXPECT_EQ(writes[i].value, expected) << "write " << i;
    }
  }
}

// The power-down entry's steps on the lines, each a read-modify-write of its
// own bits only, over registers that held all zeros or all ones.
const Step kPowerDown[] = {
    {"source 13 masked", kCpnInt + 0x08, false, 0x2000, 0},
    {"GPIO 42 high", kGpio + 0x1C, false, 0x400, 0},
    {"GPIO 42 an output", kGpio + 0x10, false, 0x400, 0},
    {"GPIO 74 a plain GPIO", kGpio + 0x64, false, 0, 0x00300000},
    {"source 5 masked", kCpnInt + 0x08, false, 0x20, 0},
    {"no clear for GPIO 23-26", kGpio + 0x24, false, 0, 0x07800000},
    {"GPIO 23-26 high", kGpio + 0x18, false, 0x07800000, 0},
    {"GPIO 23-26 outputs", kGpio + 0x0C, false, 0x07800000, 0},
    {"GPIO 23-26 plain GPIOs", kGpio + 0x58, false, 0, 0x003FC000},
    {"cpn +04 a store of 0x5A", kCpnGpio + 0x04, true, 0x5A, 0},
    {"line 17 set", kCpnGpio + 0x08, false, 0x20000, 0},
    {"line 18 cleared", kCpnGpio + 0x08, false, 0, 0x40000},
    {"pack control flag cleared", kPage + kPagePackControlFlag, true, 0, 0},
};

// Uses the same comparison as the power-up test, but the preset goes in before Suspend(), since
// the power-down entry is what runs there. If the mask register reads 0x2000 after source 13 is
// masked, masking source 5 must write 0x2020.
TEST_F(PowerUpSequenceTest, PowerDownChangesOnlyTheBitsOfEachStepInOrder) {
  for (uint32_t preset : {0x00000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << std::hex << preset);
    TearDown();
    SetUp();
    StartMonitor();
    // These are the two companion GPIO registers that kPowerDown writes. The other registers keep
    // what they held, as each step is judged against its own read.
    for (uint32_t offset : {0x04u, 0x08u}) hh->cpn_gpio().poke(offset, preset);
    hh->bus().clear_trace();
    Suspend();
    std::vector<BusAccess> writes;
    std::vector<uint32_t> before;
    std::map<uint32_t, uint32_t> last_read;
    for (const auto& a : hh->bus().trace()) {
      if (!a.write) {
        last_read[a.kernel_va] = a.value;
        continue;
      }
      // No write is filtered out here, so a power-down entry that wrote EventFlags would fail the
      // count below.
      writes.push_back(a);
      before.push_back(last_read.count(a.kernel_va) ? last_read[a.kernel_va] : 0u);
    }
    ASSERT_EQ(writes.size(), std::size(kPowerDown));
    for (size_t i = 0; i < writes.size(); ++i) {
      const Step& s = kPowerDown[i];
      SCOPED_TRACE(s.what);
      EXPECT_EQ(writes[i].kernel_va, s.va) << "write " << i;
      EXPECT_EQ(writes[i].value, s.store ? s.set : ((before[i] | s.set) & ~s.clear)) << "write " << i;
    }
  }
}

TEST_F(PowerUpSequenceTest, AsksForTheCardCheckRefreshAndPackDispatchWhateverWasAsked) {
  StartMonitor();
  Suspend();
  // Cleared between the two entries, so bits found set afterwards come from the power-up entry and
  // not from an earlier request.
  set_flags(0);
  Resume();
  // Bits 0 to 2 are the card check, the refresh and the pack dispatch. They are read before the
  // monitor thread can act on them, and the mask leaves the higher bits unchecked.
  EXPECT_EQ(flags() & 0x07, 0x07);
}

}  // namespace
}  // namespace vh::test
