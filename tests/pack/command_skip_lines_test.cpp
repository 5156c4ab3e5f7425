// Control code 12 sets the pins up before it talks to the pack: companion
// line 17 back to 1 and line 18 to 0, whatever a client made of them with
// codes 5 and 7, and only then the port and the frames. From the bus side:
// every byte of its command frame and of its reads goes out (a store to the
// port's data register) with line 17 high and line 18 low.
#include <string>

#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kSsdr = Handheld::kSspVa + PxaSsp::kSsdr;
constexpr uint32_t kPackLines = kCpnLine17 | kCpnLine18;

using CommandSkipLinesTest = PackTest;

TEST_F(CommandSkipLinesTest, EveryFrameGoesOutWithLine17HighAndLine18Low) {
  const struct {
    uint8_t line17, line18;  // as codes 5 and 7 left them
  } cases[] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("line 17 " + std::to_string(c.line17) + ", line 18 " + std::to_string(c.line18));
    ASSERT_TRUE(IoctlWithInput(5, c.line17).result);
    ASSERT_TRUE(IoctlWithInput(7, c.line18).result);
    uint32_t lines = hh->cpn_gpio().peek(CpnGpio::kData);
    ASSERT_EQ((c.line17 ? kCpnLine17 : 0) | (c.line18 ? kCpnLine18 : 0), lines & kPackLines);

    hh->bus().set_tracing(true);
    hh->bus().clear_trace();
    ssp().clear_frames();
    ASSERT_TRUE(Ioctl(12).result);
    hh->bus().set_tracing(false);

    // The lines as each store to the data register leaves its latches, at
    // every store to the port's data register, in the order of the bus.
    size_t frames = 0;
    for (const auto& a : hh->bus().trace()) {
      if (!a.write) continue;
      if (a.kernel_va == kCpnDataVa) lines = a.value;
      if (a.kernel_va == kSsdr) {
        ++frames;
        EXPECT_EQ(kCpnLine17, lines & kPackLines)
            << "frame " << frames << " (0x" << std::hex << a.value << ")";
      }
    }
    EXPECT_EQ(ssp().frames().size(), frames);
    EXPECT_GT(frames, 9u) << "the command frame and the reads";
    EXPECT_EQ(kCpnLine17, hh->cpn_gpio().peek(CpnGpio::kData) & kPackLines);
  }
}

}  // namespace
}  // namespace vh::test
