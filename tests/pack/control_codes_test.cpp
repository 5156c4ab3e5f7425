// The control codes that drive lines and page bytes, the no-op codes and the
// codes above 14.
#include <cstring>

#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

using ControlCodesTest = PackTest;

// One register value and the flag code 10 must derive from it: 1 when bits 4 and 5 are both clear,
// otherwise 0. For example, 0x10 gives 0, while 0xFFFFFFCF has every bit but those two set and
// still gives 1.
struct SignalsCase {
  const char* name;
  uint32_t status;  // companion status register +0x04
  uint8_t flag;
};

// GoogleTest builds a new fixture for each parameter, so no register or page value carries over
// from one case to the next.
class SignalsClear : public PackTest, public ::testing::WithParamInterface<SignalsCase> {};

TEST_P(SignalsClear, StoresReadsBackAndReturnsTheFlag) {
  hh->cpn_status().poke(kCpnStatusSignals, GetParam().status);
  // 0x5A is neither possible flag, so a call that skipped the store could not pass on a leftover
  // value.
  hh->set_page_field(kPagePackSignalsClearOffset, 1, 0x5A);
  // The call is told of four bytes; the fifth is a guard that shows a write past the stated size.
  uint8_t out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  DWORD returned = 0xBEEF;
  IoctlOutcome o = Ioctl(10, nullptr, 0, out, 4, &returned);
  EXPECT_EQ(GetParam().flag, hh->page_byte(kPagePackSignalsClearOffset));
  uint32_t word = 0;
  // Comparing the whole word also proves that the upper three bytes are written as zero, not left
  // at 0xEE.
  std::memcpy(&word, out, 4);
  EXPECT_EQ(GetParam().flag, word);
  EXPECT_EQ(0xEE, out[4]);
  // A zero flag makes the call return FALSE even though the output word has been stored, so here
  // FALSE is an answer, not an error.
  EXPECT_EQ(GetParam().flag != 0, o.result != 0);
  EXPECT_EQ(kUntouchedError, o.last_error) << "no last-error code either way";
  EXPECT_EQ(0xBEEFu, returned);
}

INSTANTIATE_TEST_SUITE_P(Bits, SignalsClear,
                         ::testing::Values(SignalsCase{"BothClear", 0x00, 1},
                                           SignalsCase{"Bit4", 0x10, 0},
                                           SignalsCase{"Bit5", 0x20, 0},
                                           SignalsCase{"Both", 0x30, 0},
                                           SignalsCase{"OtherBitsOnly", 0xFFFFFFCF, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LineCase {
  const char* name;
  DWORD code;
  uint32_t address;  // kernel address of the register
  uint32_t bit;
  uint32_t others;  // other bits of the register, latched (not board inputs)
};

class BitZeroCodes : public PackTest, public ::testing::WithParamInterface<LineCase> {};

// Only bit 0 of the input byte counts, and the other bits of the register stay.
TEST_P(BitZeroCodes, SetAndClearOnlyTheirBitFromInputBitZero) {
  const LineCase& c = GetParam();
  Bus& bus = hh->bus();
  uint32_t others = c.others;
  // The bit under test is clear in this starting value, so the first step has to set it.
  bus.write32(c.address, others);
  struct Step {
    uint8_t input;
    bool set;
  };
  // The inputs alternate so that each step must change the bit. 0x02 and 0xFE are nonzero with bit
  // 0 clear, which catches a test of the whole byte.
  for (Step s : {Step{0x03, true}, Step{0x02, false}, Step{0xFF, true}, Step{0xFE, false}}) {
    IoctlOutcome o = IoctlWithInput(c.code, s.input);
    EXPECT_TRUE(o.result);
    EXPECT_EQ(others | (s.set ? c.bit : 0u), bus.read32(c.address)) << "input 0x" << std::hex
                                                                    << int(s.input);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, BitZeroCodes,
    ::testing::Values(LineCase{"EdgeDetectGpio2", 4, kGpioGrer0Va, 1u << 2, 0xA5A5A5A1u},
                      LineCase{"Line17", 5, kCpnDataVa, kCpnLine17, 0x80C50F0Fu},
                      LineCase{"Line18", 7, kCpnDataVa, kCpnLine18, 0x80A10F0Fu | kCpnLine17}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlCodesTest, ControlFlagStoresBitZeroAndSignalsInterrupt21) {
  auto& irq = hh->kernel().interrupts;
  // Counts are taken relative to this one, so earlier signals do not matter. Clearing the flag
  // must signal just as setting it does.
  uint64_t sets = irq.software_sets(21);
  EXPECT_TRUE(IoctlWithInput(14, 0xFF).result);
  EXPECT_EQ(1, hh->page_byte(kPagePackControlFlagOffset));
  EXPECT_EQ(sets + 1, irq.software_sets(21));
  EXPECT_TRUE(IoctlWithInput(14, 0xFE).result);
  EXPECT_EQ(0, hh->page_byte(kPagePackControlFlagOffset));
  EXPECT_EQ(sets + 2, irq.software_sets(21));
}

TEST_F(ControlCodesTest, NoOpCodesTouchNeitherBuffersNorHardware) {
  hh->bus().set_tracing(true);
  for (DWORD code : {1u, 2u, 3u, 6u, 8u, 9u, 11u}) {
    uint8_t in[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    DWORD returned = 0xBEEF;
    // Clearing right before the call leaves only that call's bus accesses in the trace.
    hh->bus().clear_trace();
    IoctlOutcome o = Ioctl(code, in, 4, out, 4, &returned);
    EXPECT_TRUE(o.result) << "code " << code;
    EXPECT_TRUE(hh->bus().trace().empty()) << "code " << code;
    EXPECT_EQ((std::vector<uint8_t>(4, 0xEE)), std::vector<uint8_t>(out, out + 4));
    EXPECT_EQ((std::vector<uint8_t>(4, 0xFF)), std::vector<uint8_t>(in, in + 4));
    EXPECT_EQ(0xBEEFu, returned) << "only code 0 writes the count";
  }
}

TEST_F(ControlCodesTest, CodesAboveFourteenFailWithNotSupportedAndDoNothing) {
  hh->bus().set_tracing(true);
  // 15 is the first code past the valid range; the two with the top bit set would slip under a
  // signed upper-bound check.
  for (DWORD code : {15u, 16u, 0x80000000u, 0xFFFFFFFFu}) {
    uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    DWORD returned = 0xBEEF;
    hh->bus().clear_trace();
    IoctlOutcome o = Ioctl(code, buf, 4, buf, 4, &returned);
    EXPECT_FALSE(o.result) << "code " << code;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), o.last_error);
    EXPECT_TRUE(hh->bus().trace().empty());
    EXPECT_EQ(0xBEEFu, returned);
  }
}

}  // namespace
}  // namespace vh::test
