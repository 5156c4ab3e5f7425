// The SSP port's set-up as the bus sees it: the codes that start a command
// sequence (0, 12, 13) disable the port, clear both control registers and
// then enable it for 8-bit Motorola SPI at 57.6 kbit/s with clock phase 1,
// before their first frame; the byte transfers rely on that set-up and touch
// neither control register.
#include <utility>
#include <vector>

#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kSscr0 = Handheld::kSspVa + PxaSsp::kSscr0;
constexpr uint32_t kSscr1 = Handheld::kSspVa + PxaSsp::kSscr1;
constexpr uint32_t kSsdr = Handheld::kSspVa + PxaSsp::kSsdr;

using Store = std::pair<uint32_t, uint32_t>;  // kernel address, value
const std::vector<Store> kSetUp = {{kSscr0, 0}, {kSscr1, 0}, {kSscr0, 0x1F87}, {kSscr1, 0x10}};

class PortSetupOrderTest : public PackTest {
 protected:
  // The control-register stores of the calls since the trace was cleared,
  // and how many of them came before the first frame.
  std::vector<Store> ControlStores(size_t* before_first_frame) {
    std::vector<Store> out;
    bool framed = false;
    *before_first_frame = 0;
    for (const auto& a : ClientTrace()) {
      if (a.write && a.kernel_va == kSsdr) framed = true;
      if (a.write && (a.kernel_va == kSscr0 || a.kernel_va == kSscr1)) {
        out.emplace_back(a.kernel_va, a.value);
        if (!framed) ++*before_first_frame;
      }
    }
    return out;
  }
};

TEST_F(PortSetupOrderTest, CommandCodesSetThePortUpInFourStoresBeforeTheirFirstFrame) {
  for (DWORD code : {0u, 12u, 13u}) {
    SCOPED_TRACE(code);
    hh->bus().set_tracing(true);
    hh->bus().clear_trace();
    BYTE out[4] = {};
    DWORD returned = 0;
    EXPECT_TRUE(Ioctl(code, nullptr, 0, code == 0 ? out : nullptr, code == 0 ? 4 : 0,
                      code == 0 ? &returned : nullptr).result);
    size_t before = 0;
    EXPECT_EQ(kSetUp, ControlStores(&before));
    EXPECT_EQ(kSetUp.size(), before);
    EXPECT_EQ(0x1F87u, ssp().peek(PxaSsp::kSscr0));
    EXPECT_EQ(0x10u, ssp().peek(PxaSsp::kSscr1));
  }
}

TEST_F(PortSetupOrderTest, ByteTransfersLeaveTheControlRegistersAlone) {
  Rewind();
  hh->bus().set_tracing(true);
  hh->bus().clear_trace();
  ReadByte();
  WriteByte(0x42);
  size_t before = 0;
  EXPECT_TRUE(ControlStores(&before).empty());
}

}  // namespace
}  // namespace vh::test
