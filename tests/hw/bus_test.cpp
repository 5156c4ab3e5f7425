// The bus remembers where addresses land; what it remembers must never
// outlive a change of the translation, and a traced access must be recorded
// whether or not the address was seen before.
#include <gtest/gtest.h>

#include "platform/handheld.h"

namespace vh::test {
namespace {

class BusTest : public ::testing::Test {
 protected:
  Handheld hh;
  Bus& bus = hh.bus();
  VirtualMemory& vm = hh.kernel().vm;
  static constexpr uint32_t kPageVa = SharedPage::kKernelVa;
  static constexpr uint32_t kUncachedReadWrite = VirtualMemory::kReadWrite | VirtualMemory::kNoCache;
};

TEST_F(BusTest, ARememberedWindowFollowsARebindAndARelease) {
  hh.cpn_status().poke(0x4, 0x1111);
  hh.cpn_clock().poke(0x4, 0x2222);
  uint32_t window = vm.reserve(VirtualMemory::kPage);
  ASSERT_TRUE(vm.bind(window, Handheld::kCpnStatusVa, VirtualMemory::kPage, kUncachedReadWrite));
  EXPECT_EQ(bus.read32(window + 4), 0x1111u);
  EXPECT_EQ(bus.read32(window + 4), 0x1111u);

  ASSERT_TRUE(vm.bind(window, Handheld::kCpnPllVa, VirtualMemory::kPage, kUncachedReadWrite));
  EXPECT_EQ(bus.read32(window + 4), 0x2222u);
  bus.write32(window + 4, 0x3333);
  EXPECT_EQ(hh.cpn_clock().peek(0x4), 0x3333u);
  EXPECT_EQ(hh.cpn_status().peek(0x4), 0x1111u);

  ASSERT_TRUE(vm.release(window));
  bus.clear_stray_accesses();
  EXPECT_EQ(bus.read32(window + 4), 0u);
  ASSERT_EQ(bus.stray_accesses().size(), 1u);
  EXPECT_EQ(bus.stray_accesses()[0].address, window + 4);
  EXPECT_EQ(bus.stray_accesses()[0].kernel_va, 0u);
}

TEST_F(BusTest, TracingRecordsRememberedAddressesAndStopsWhenSwitchedOff) {
  const uint32_t byte = kPageVa + 0x123;
  const uint32_t reg = Handheld::kCpnStatusVa + 0x4;
  bus.write8(byte, 0x5A);
  bus.write32(reg, 0xCAFE);
  EXPECT_TRUE(bus.trace().empty());

  bus.set_tracing(true);
  EXPECT_EQ(bus.read8(byte), 0x5A);
  bus.write32(reg, 0xBEEF);
  ASSERT_EQ(bus.trace().size(), 2u);
  const BusAccess& r = bus.trace()[0];
  EXPECT_EQ(r.t, hh.now() - Bus::kAccessCost);
  EXPECT_FALSE(r.write);
  EXPECT_EQ(r.width, 1);
  EXPECT_EQ(r.address, byte);
  EXPECT_EQ(r.kernel_va, byte);
  EXPECT_EQ(r.value, 0x5Au);
  EXPECT_EQ(r.device, "shared-page");
  const BusAccess& w = bus.trace()[1];
  EXPECT_TRUE(w.write);
  EXPECT_EQ(w.width, 4);
  EXPECT_EQ(w.value, 0xBEEFu);
  EXPECT_EQ(w.device, hh.cpn_status().name());

  bus.set_tracing(false);
  bus.write8(byte, 0x77);
  EXPECT_EQ(bus.read32(reg), 0xBEEFu);
  EXPECT_EQ(bus.trace().size(), 2u);
  EXPECT_EQ(hh.page_byte(0x123), 0x77);
}

TEST_F(BusTest, ThePageIsTheSameMemoryForTheBusAndTheWorld) {
  hh.set_page_field(0x200, 4, 0x04030201);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(bus.read8(kPageVa + 0x200 + i), i + 1);
  for (uint32_t i = 0; i < 4; ++i) bus.write8(kPageVa + 0x300 + i, static_cast<uint8_t>(0xA0 + i));
  EXPECT_EQ(hh.page_field(0x300, 4), 0xA3A2A1A0u);
  EXPECT_EQ(bus.read32(kPageVa + 0x300), 0xA3A2A1A0u);
}

TEST_F(BusTest, AccessesABlockRefusesAreStrayEvenAtARememberedAddress) {
  const uint32_t reg = Handheld::kCpnStatusVa + 0x4;
  hh.cpn_status().poke(0x4, 0x44332211);
  EXPECT_EQ(bus.read32(reg), 0x44332211u);
  bus.read8(kPageVa + 0x201);
  bus.read8(kPageVa + 0x202);
  bus.clear_stray_accesses();
  EXPECT_EQ(bus.read8(reg), 0u);              // registers answer words only
  EXPECT_EQ(bus.read32(kPageVa + 0x201), 0u);  // a misaligned word
  bus.write32(kPageVa + 0x202, 0xFFFFFFFF);
  ASSERT_EQ(bus.stray_accesses().size(), 3u);
  EXPECT_EQ(bus.stray_accesses()[0].address, reg);
  EXPECT_EQ(bus.stray_accesses()[0].kernel_va, reg);
  EXPECT_EQ(bus.stray_accesses()[2].value, 0xFFFFFFFFu);
  EXPECT_EQ(hh.page_field(0x200, 4), 0u);
}

// A register block the test gives hooks to after the bus has seen its
// addresses: 8 bytes of registers in a window of 0x100.
class LateHookedBlock : public RegisterBlock {
 public:
  static constexpr uint32_t kKernelVa = 0xB6000000;  // nothing else is there
  static constexpr uint32_t kWindow = 0x100;
  LateHookedBlock() : RegisterBlock("late-hooked", 8) {}
  void count_reads(uint32_t offset) {
    reg(offset).on_read = [this](uint32_t latched) {
      ++reads;
      return latched + 1;
    };
  }
  void keep_low_byte(uint32_t offset) {
    reg(offset).on_write = [this, offset](uint32_t v) { reg(offset).value = v & 0xFF; };
  }
  int reads = 0;
};

TEST_F(BusTest, ARememberedRegisterStaysPutAndFollowsHooksSetLater) {
  LateHookedBlock block;
  bus.map(LateHookedBlock::kKernelVa, LateHookedBlock::kWindow, block);
  const uint32_t va = LateHookedBlock::kKernelVa;
  // Declared words, and words past the block's size that come to exist one by one.
  const uint32_t offsets[] = {0x0, 0x4, 0x40, 0xFC};
  for (uint32_t off : offsets) bus.write32(va + off, 0x1000 + off);
  for (uint32_t off = 0; off < LateHookedBlock::kWindow; off += 4) {
    if (bus.read32(va + off) == 0) bus.write32(va + off, 0x5000 + off);
  }
  for (uint32_t off : offsets) {
    SCOPED_TRACE(off);
    EXPECT_EQ(bus.read32(va + off), 0x1000 + off);
    EXPECT_EQ(block.peek(off), 0x1000 + off);
  }

  for (uint32_t off : offsets) {
    SCOPED_TRACE(off);
    block.count_reads(off);
    block.keep_low_byte(off);
    const int before = block.reads;
    EXPECT_EQ(bus.read32(va + off), 0x1000 + off + 1);
    EXPECT_EQ(block.reads, before + 1);
    bus.write32(va + off, 0xABCD);
    EXPECT_EQ(block.peek(off), 0xCDu);
  }
}

// A register block that drops every store while its gate is shut, as a
// controller without its clock does.
class GatedBlock : public RegisterBlock {
 public:
  static constexpr uint32_t kKernelVa = 0xB6100000;  // nothing else is there
  GatedBlock() : RegisterBlock("gated", 8) { decode_accesses_itself(); }
  void write32(uint32_t offset, uint32_t value) override {
    if (open) RegisterBlock::write32(offset, value);
  }
  bool open = true;
};

TEST_F(BusTest, ABlockThatDecodesItsAccessesSeesEveryRememberedStore) {
  GatedBlock block;
  bus.map(GatedBlock::kKernelVa, 8, block);
  bus.write32(GatedBlock::kKernelVa + 4, 0x11);
  EXPECT_EQ(bus.read32(GatedBlock::kKernelVa + 4), 0x11u);
  block.open = false;
  bus.write32(GatedBlock::kKernelVa + 4, 0x22);
  EXPECT_EQ(bus.read32(GatedBlock::kKernelVa + 4), 0x11u);
  EXPECT_EQ(block.peek(4), 0x11u);
}

// The processor's GPIO reports every pin whose level a register write changed,
// lowest pin first, and its level registers read the pins of each bank.
TEST(PxaGpioLevels, ChangedPinsAreReportedInOrderAndReadBackPerBank) {
  PxaGpio gpio;
  gpio.power_on_reset();  // every pin an input, as the processor comes out of its reset
  std::vector<std::pair<int, bool>> seen;
  gpio.on_level_change.push_back([&](int pin, bool level) { seen.emplace_back(pin, level); });
  gpio.drive_input(84, true);
  gpio.drive_input(33, true);
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{84, true}, {33, true}}));

  seen.clear();
  gpio.write32(0x18, 0x22);         // latch pins 1 and 5 high while they are inputs
  EXPECT_TRUE(seen.empty());
  gpio.write32(0x0C, 0x8000'0022);  // pins 1, 5 and 31 become outputs
  gpio.write32(0x10, 0x2);          // pin 33 becomes an output with a low latch
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{1, true}, {5, true}, {33, false}}));

  seen.clear();
  gpio.write32(0x18, 0x8000'0000);  // pin 31 high
  gpio.write32(0x24, 0x8000'0002);  // pins 1 and 31 low
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{31, true}, {1, false}, {31, false}}));

  EXPECT_EQ(gpio.read32(0x00), 0x20u);
  EXPECT_EQ(gpio.read32(0x04), 0u);
  EXPECT_EQ(gpio.read32(0x08), 1u << 20);
}

}  // namespace
}  // namespace vh::test
