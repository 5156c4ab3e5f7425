// How the driver closes each 1-Wire operation, on the bus trace with its
// times: the master's interrupt enables written to 0, the status written back,
// the companion line acknowledged at once, and only then the settling
// millisecond before the operation returns.
#include <functional>

#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kCpnIntVa = Handheld::kCpnIntVa;
constexpr uint32_t kEnableVa = OneWireMaster::kKernelVa + OneWireMaster::kInterruptEnable;
constexpr uint32_t kStatusVa = OneWireMaster::kKernelVa + OneWireMaster::kInterrupt;

class OneWireCompletionTest : public TracedGaugeTest {
 protected:
  const BusAccess* Last(uint32_t kernel_va, bool write) const {
    const BusAccess* found = nullptr;
    for (const auto& a : hh->bus().trace()) {
      if (a.kernel_va == kernel_va && a.write == write) found = &a;
    }
    return found;
  }
};

struct Operation {
  const char* name;
  std::function<void()> run;  // on a client thread, after the fixture's reset when `after_reset`
  bool after_reset;
};

TEST_F(OneWireCompletionTest, EnablesOffStatusBackLineAcknowledgedThenAMillisecond) {
  const Operation cases[] = {
      {"reset", [] { (void)OneWireReset(); }, false},
      {"byte", [] {
         uint8_t ok = 1;
         (void)OneWireTouchByte(kOneWireSkipRomCommand, &ok);
       }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.after_reset) hh->call([] { return OneWireReset(); });
    hh->bus().clear_trace();
    hh->call([&c] { c.run(); return 0; });
    Nanos returned = hh->now();

    const BusAccess* enables = Last(kEnableVa, true);
    const BusAccess* status_back = Last(kStatusVa, true);
    const BusAccess* ack = Last(kCpnIntVa + 0x00, true);
    const BusAccess* ack2 = Last(kCpnIntVa + 0x10, true);
    ASSERT_TRUE(enables && status_back && ack && ack2);
    EXPECT_EQ(enables->value, 0u) << "every interrupt enable of the master off";
    EXPECT_EQ(hh->one_wire().read32(OneWireMaster::kInterruptEnable), 0u);
    EXPECT_EQ(ack->value, 1u << OneWireMaster::kInterruptSource);
    // The acknowledge follows the status write-back a few accesses later, not
    // after a sleep; the operation returns a millisecond after it.
    EXPECT_LT(status_back->t, ack->t);
    EXPECT_LT(ack->t - status_back->t, micros(10));
    EXPECT_LT(ack2->t - ack->t, micros(10));
    EXPECT_GE(returned - ack2->t, millis(1));
  }
}

}  // namespace
}  // namespace vh::test
