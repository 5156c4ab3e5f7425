// Missing or short buffers and counts: each call fails with
// ERROR_INVALID_PARAMETER and changes nothing — no transfer, no cursor move,
// no line or page change, nothing written to the caller's buffers.
#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

// What a bad call could disturb.
struct Snapshot {
  uint32_t cursor;
  std::array<uint32_t, 4> status;
  size_t frames;
  std::array<uint8_t, OptionPack::kMemorySize> memory;
  uint32_t grer0, cpn_data;
  uint8_t signals_clear, control_flag;
  uint64_t irq21_sets;
  uint64_t pulses;
  bool operator==(const Snapshot&) const = default;
};

struct Buffers {
  std::array<uint8_t, 8> in;
  std::array<uint8_t, 8> out;
  DWORD returned;
};

struct BadCall {
  const char* name;
  // Makes the call with the test's buffers; true when it reported failure.
  std::function<bool(Buffers&)> call;
};

constexpr DWORD kStreamFailed = 0xFFFFFFFFu;

bool ReadFails(void* buffer, DWORD count) { return SPI_Read(kOpenContext, buffer, count) == kStreamFailed; }
bool WriteFails(const void* buffer, DWORD count) { return SPI_Write(kOpenContext, buffer, count) == kStreamFailed; }
bool IoctlFails(DWORD code, BYTE* in, DWORD in_size, BYTE* out, DWORD out_size, DWORD* returned) {
  return SPI_IOControl(kOpenContext, code, in, in_size, out, out_size, returned) == FALSE;
}

const BadCall kBadCalls[] = {
    {"ReadNullBuffer", [](Buffers&) { return ReadFails(nullptr, 1); }},
    {"ReadCountZero", [](Buffers& b) { return ReadFails(b.out.data(), 0); }},
    {"WriteNullBuffer", [](Buffers&) { return WriteFails(nullptr, 1); }},
    {"WriteCountZero", [](Buffers& b) { return WriteFails(b.in.data(), 0); }},
    {"StatusNullOutput", [](Buffers& b) { return IoctlFails(0, nullptr, 0, nullptr, 4, &b.returned); }},
    {"StatusShortOutput", [](Buffers& b) { return IoctlFails(0, nullptr, 0, b.out.data(), 3, &b.returned); }},
    {"StatusNullBytesReturned", [](Buffers& b) { return IoctlFails(0, nullptr, 0, b.out.data(), 4, nullptr); }},
    {"SignalsNullOutput", [](Buffers& b) { return IoctlFails(10, nullptr, 0, nullptr, 4, &b.returned); }},
    {"SignalsShortOutput", [](Buffers& b) { return IoctlFails(10, nullptr, 0, b.out.data(), 3, &b.returned); }},
    {"EdgeDetectNullInput", [](Buffers& b) { return IoctlFails(4, nullptr, 1, b.out.data(), 8, &b.returned); }},
    {"EdgeDetectEmptyInput", [](Buffers& b) { return IoctlFails(4, b.in.data(), 0, b.out.data(), 8, &b.returned); }},
    {"Line17NullInput", [](Buffers& b) { return IoctlFails(5, nullptr, 1, nullptr, 0, &b.returned); }},
    {"Line18EmptyInput", [](Buffers& b) { return IoctlFails(7, b.in.data(), 0, nullptr, 0, &b.returned); }},
    {"ControlFlagNullInput", [](Buffers& b) { return IoctlFails(14, nullptr, 1, nullptr, 0, &b.returned); }},
    {"ControlFlagEmptyInput", [](Buffers& b) { return IoctlFails(14, b.in.data(), 0, nullptr, 0, &b.returned); }},
};

class BadBuffers : public PackTest, public ::testing::WithParamInterface<BadCall> {
 protected:
  Snapshot Take() {
    Snapshot s{};
    s.cursor = g_Driver.PackCursor;
    s.status = {g_Driver.PackStatusByte0, g_Driver.PackStatusByte1, g_Driver.PackStatusCode,
                g_Driver.PackStatusByte3};
    s.frames = ssp().frames().size();
    s.memory = pack().memory();
    s.grer0 = hh->bus().read32(kGpioGrer0Va);
    s.cpn_data = hh->cpn_gpio().peek(CpnGpio::kData);
    s.signals_clear = hh->page_byte(kPagePackSignalsClearOffset);
    s.control_flag = hh->page_byte(kPagePackControlFlagOffset);
    s.irq21_sets = hh->kernel().interrupts.software_sets(21);
    for (const Event* e : hh->kernel().objects.named_events()) s.pulses += e->pulses;
    return s;
  }
};

TEST_P(BadBuffers, FailAsInvalidParameterAndChangeNothing) {
  // A pack and a port in use: set up, a byte written, a status known.
  pack().set_status(1, 2, 4, 3);
  hh->cpn_status().poke(kCpnStatusSignals, kPackRemovedBit);
  Rewind();
  WriteByte(0x99);
  QueryStatus();
  pack().set_status(9, 9, 2, 9);
  pack().load_memory(1, {0x55});
  hh->set_page_field(kPagePackControlFlagOffset, 1, 1);
  hh->set_page_field(kPagePackSignalsClearOffset, 1, 0x5A);
  Snapshot before = Take();

  Buffers b;
  b.in.fill(0xFF);
  b.out.fill(0xEE);
  b.returned = 0xBEEF;
  auto [failed, error] = hh->call([&] {
    SetLastError(0);
    bool f = GetParam().call(b);
    return std::pair<bool, DWORD>{f, GetLastError()};
  });
  EXPECT_TRUE(failed);
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), error);
  EXPECT_TRUE(before == Take()) << "the call changed something";
  EXPECT_EQ((std::array<uint8_t, 8>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}), b.out);
  EXPECT_EQ(0xBEEFu, b.returned);
}

INSTANTIATE_TEST_SUITE_P(Calls, BadBuffers, ::testing::ValuesIn(kBadCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// The same codes with buffers of exactly the size they need still work.
using ExactBuffers = PackTest;
TEST_F(ExactBuffers, AreEnough) {
  uint8_t one = 0x01;
  uint8_t four[4] = {};
  DWORD returned = 0;
  EXPECT_TRUE(Ioctl(0, nullptr, 0, four, 4, &returned).result);
  EXPECT_TRUE(Ioctl(10, nullptr, 0, four, 4, nullptr).result);
  for (DWORD code : {4u, 5u, 7u, 14u}) EXPECT_TRUE(Ioctl(code, &one, 1).result) << code;
  Rewind();
  EXPECT_EQ(1u, hh->call([&] { return SPI_Write(kOpenContext, &one, 1); }));
  EXPECT_EQ(1u, hh->call([&] { return SPI_Read(kOpenContext, four, 1); }));
}

}  // namespace
}  // namespace vh::test
