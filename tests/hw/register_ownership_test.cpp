// Register ownership: a store of the driver that changes a bit the boot
// loader or another of the platform's drivers owns is recorded, as the
// hardware defines the register: a set or clear alias changes only the pins a
// 1 is written to, and only where the latch is not already so; a
// write-1-to-clear status loses only pending bits; a read-only register
// changes nothing; an action register acts on every store.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "platform/handheld.h"

namespace vh::test {
namespace {

constexpr uint32_t kGpio = Handheld::kGpioVa;
constexpr uint32_t kCpnInt = Handheld::kCpnIntVa;
constexpr uint32_t kCpnGpio = Handheld::kCpnGpioVa;

struct Store {
  const char* what;
  uint32_t va;
  bool read_modify_write;  // a read, then the value read with `set` ORed in and `clear` taken out
  uint32_t set, clear;     // for a plain store: `set` is the value stored
  uint32_t foreign;        // the bits the store changes that the driver does not own
  std::function<void(Handheld&)> before = nullptr;
};

const Store kStores[] = {
    // Processor GPIO: pin 15 (nCS1) is high at boot, pin 21 low, pin 16 low.
    {"a clear of a high foreign pin", kGpio + 0x24, false, 1u << 15, 0, 1u << 15},
    {"a clear of a foreign pin already low", kGpio + 0x24, false, 1u << 16, 0, 0},
    {"a clear with no bit", kGpio + 0x24, false, 0, 0, 0},
    {"a clear of the driver's own pins", kGpio + 0x24, false, 0x0C000000, 0, 0},
    {"a set of a low foreign pin", kGpio + 0x18, false, 1u << 21, 0, 1u << 21},
    {"a set of a foreign pin already high", kGpio + 0x18, false, 1u << 15, 0, 0},
    {"SSP functions stored over the other pins'", kGpio + 0x58, false, 0x005A8000, 0, 0xA5000010},
    {"SSP functions ORed in", kGpio + 0x58, true, 0x005A8000, 0, 0},
    {"GPIO 60's function cleared", kGpio + 0x60, true, 0, 0x03000000, 0},
    {"the charge lines' functions stored", kGpio + 0x64, false, 0, 0, 0xA0000000},
    {"the card socket's directions lost to a store", kGpio + 0x10, false, 1u << 28, 0, 0x08FF8382},
    {"GPIO 0's edge acknowledged", kGpio + 0x48, false, 1, 0, 0},
    {"another pin's edge acknowledged with it", kGpio + 0x48, true, 1, 0, 1u << 4,
     [](Handheld& h) { h.gpio().drive_input(4, true); }},
    {"edge detection of GPIO 2 switched on by a store", kGpio + 0x30, false, 1u << 2, 0, 1u << 4},
    {"edge detection of GPIO 2 switched on", kGpio + 0x30, true, 1u << 2, 0, 0},
    {"a store to the level register", kGpio + 0x00, false, 0xFFFFFFFF, 0, 0},
    // Processor interrupt controller: GPIO 0's edge is the driver's to mask.
    {"the power button's source masked", Handheld::kIntcVa + 0x04, true, 0, 1u << 8, 0},
    {"every other source masked with it", Handheld::kIntcVa + 0x04, false, 0, 0, 0x04400400},
    // OS timer: the count is read only by the driver; any store moves it.
    {"a store to the OS timer's count", Handheld::kOstVa + 0x10, false, 0, 0, 0xFFFFFFFF},
    // SSP: the driver's own port.
    {"a frame stored", Handheld::kSspVa + 0x10, false, 0xA1, 0, 0},
    {"the port set up", Handheld::kSspVa + 0x00, false, 0x1F87, 0, 0},
    // Companion interrupts: sources 1 and 8 are pending for other drivers.
    {"the 1-Wire source acknowledged", kCpnInt + 0x00, false, 0x80, 0, 0},
    {"others' pending sources acknowledged", kCpnInt + 0x00, false, 0x182, 0, 0x102},
    {"an acknowledge of a source not pending", kCpnInt + 0x10, false, 1u << 3, 0, 0},
    {"source 24 unmasked", kCpnInt + 0x08, true, 0, 1u << 24, 0},
    {"the mask stored whole", kCpnInt + 0x08, false, 0xFEFFFFFF, 0, 0x0001000B},
    // Companion clock: bits 5 and 11 are the driver's.
    {"the SD clock switched on", Handheld::kCpnPllVa + 0x08, true, 1u << 5, 0, 0},
    {"the other units' clocks stored off", Handheld::kCpnPllVa + 0x08, false, 1u << 5, 0, 0x00001043},
    // Companion GPIO.
    {"line 17 raised", kCpnGpio + 0x08, true, 1u << 17, 0, 0},
    {"line 17 stored over others' lines", kCpnGpio + 0x08, false, 1u << 17, 0, 0x00000105},
    {"an input bit's latch changed", kCpnGpio + 0x08, true, (1u << 15) | (1u << 13), 0, 0},
    {"a whole value in the driver's register", kCpnGpio + 0x04, false, 0x5A, 0, 0},
    {"the wireless line switched on", kCpnGpio + 0x14, true, 1u << 3, 0, 0},
    {"a register of nobody's the driver knows", kCpnGpio + 0x18, false, 0, 0, 0x00000400},
    // Companion status: read by the driver only.
    {"a store to the pack's status", Handheld::kCpnStatusVa + 0x04, false, 0x40, 0, 0x00000043},
    // SD controller: the low twelve bits of +0x40 are the driver's.
    {"the controller's interrupt bits ORed in", SdSlot::kKernelVa + 0x40, true, 0xFFF, 0, 0,
     [](Handheld& h) { h.cpn_clock().poke(0x08, h.cpn_clock().peek(0x08) | 0x20); }},
    {"the controller's interrupt bits stored", SdSlot::kKernelVa + 0x40, false, 0xFFF, 0, 0x00FF0000,
     [](Handheld& h) { h.cpn_clock().poke(0x08, h.cpn_clock().peek(0x08) | 0x20); }},
    {"a store to an unclocked controller changes nothing", SdSlot::kKernelVa + 0x40, false, 0xFFF, 0, 0},
    // 1-Wire master: wholly the driver's.
    {"the divisor stored", 0xA60A0110, false, 11, 0, 0},
};

class RegisterOwnershipTest : public ::testing::TestWithParam<Store> {};

TEST_P(RegisterOwnershipTest, Verdict) {
  const Store& c = GetParam();
  Handheld hh;
  if (c.before) c.before(hh);
  hh.call([&c] {
    Bus& bus = Bus::active();
    uint32_t value = c.read_modify_write ? (bus.read32(c.va) | c.set) & ~c.clear : c.set;
    bus.write32(c.va, value);
  });
  const auto& stores = hh.bus().foreign_stores();
  if (c.foreign == 0) {
    EXPECT_TRUE(stores.empty()) << "recorded as changing 0x" << std::hex << stores.front().foreign;
  } else {
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].kernel_va, c.va);
    EXPECT_EQ(stores[0].foreign, c.foreign);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, RegisterOwnershipTest, ::testing::ValuesIn(kStores),
                         [](const ::testing::TestParamInfo<Store>& info) {
                           // The words run together, each capitalised, without articles and
                           // a possessive's s: "a clear of the driver's own pins" is
                           // ClearOfDriverOwnPins.
                           std::string name;
                           std::string word;
                           for (const char* p = info.param.what;; ++p) {
                             if (*p != 0 && std::isalnum(static_cast<unsigned char>(*p))) {
                               word += *p;
                               continue;
                             }
                             std::string lower;
                             for (char ch : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                             if (!word.empty() && lower != "a" && lower != "an" && lower != "the" && lower != "s") {
                               name += static_cast<char>(std::toupper(static_cast<unsigned char>(word[0]))) + word.substr(1);
                             }
                             word.clear();
                             if (*p == 0) break;
                           }
                           return name;
                         });

// Only the driver's stores are judged: the world's and a test's own, made
// from outside every thread, set the board up as they like.
TEST(RegisterOwnershipOutside, AStoreFromOutsideTheThreadsIsNotJudged) {
  Handheld hh;
  hh.bus().write32(kGpio + 0x24, 1u << 15);
  EXPECT_TRUE(hh.bus().foreign_stores().empty());
  EXPECT_FALSE(hh.gpio().latch(15));
}

// A driver that stores to another's bit on every pass is counted every time,
// but only its first stores are kept: the record does not grow with time.
TEST(RegisterOwnershipOutside, EveryForeignStoreIsCountedAndTheFirstAreKept) {
  Handheld hh;
  hh.call([] {
    for (uint32_t i = 1; i <= 3 * Bus::kKeptForeignStores; ++i) Bus::active().write32(Handheld::kCpnStatusVa, i);
  });
  EXPECT_EQ(hh.bus().foreign_store_count(), 3 * Bus::kKeptForeignStores);
  ASSERT_EQ(hh.bus().foreign_stores().size(), Bus::kKeptForeignStores);
  EXPECT_EQ(hh.bus().foreign_stores()[0].value, 1u);
}

// At its load the board is as the boot loader and the other drivers left it:
// other pins have their functions, directions and levels, and the companion
// blocks hold other drivers' bits; a loss of power and the boot after it set
// the pins up again the same way.
TEST(RegisterOwnershipBoot, OtherDriversBitsAreThereAtLoadAndAfterABoot) {
  Handheld hh;
  auto check = [&hh] {
    EXPECT_EQ(hh.gpio().alternate_function(15), 2);
    EXPECT_TRUE(hh.gpio().is_output(15));
    EXPECT_TRUE(hh.gpio().level(15));
    EXPECT_EQ(hh.gpio().alternate_function(34), 1);
    EXPECT_FALSE(hh.gpio().is_output(34));
    EXPECT_TRUE(hh.gpio().is_output(Charger::kPackSupplyPin));
    EXPECT_EQ(hh.gpio().alternate_function(Charger::kPackSupplyPin), 0);
    EXPECT_EQ(hh.gpio().alternate_function(23), 0) << "the driver's pins are left at their reset";
  };
  check();
  EXPECT_NE(hh.cpn_clock().peek(0x08), 0u);
  EXPECT_NE(hh.cpn_gpio().peek(0x00), 0u);
  EXPECT_NE(hh.cpn_interrupts().peek(0x08), 0xFFFFFFFFu);
  EXPECT_FALSE(hh.cpn_interrupts().masked(0));
  EXPECT_TRUE(hh.cpn_interrupts().masked(24)) << "the battery driver's source waits for it";
}

}  // namespace
}  // namespace vh::test

namespace vh::test {
namespace {

// Power back after a loss: the companion chip's latches hold what its reset
// and the boot loader leave in them, not what the last driver stored.
TEST(RegisterOwnershipBoot, APowerUpRestoresWhatTheBootLeavesInTheCompanionLatches) {
  CpnClock clock;
  const uint32_t boot = clock.peek(CpnClock::kClockEnable);
  clock.write32(CpnClock::kClockEnable, boot | CpnClock::kSdClockBit | CpnClock::kMonitorClockBit);
  clock.restore_boot_values();
  EXPECT_EQ(clock.peek(CpnClock::kClockEnable), boot);
  EXPECT_EQ(boot & (CpnClock::kSdClockBit | CpnClock::kMonitorClockBit), 0u) << "the driver's clocks start off";
}

}  // namespace
}  // namespace vh::test
