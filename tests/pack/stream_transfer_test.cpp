// SPI_Read and SPI_Write: the bytes on the wire, what lands in the pack and in
// the caller's buffer, and the cursor after the command sequences.
#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

using Bytes = std::vector<uint8_t>;
using StreamTransferTest = PackTest;

// The caller asks for 16 bytes and gets one. The count returned is 1, and the 0xEE fill shows that
// the other 15 places are not written.
TEST_F(StreamTransferTest, ReadSendsCommandAddressDummyAndFillsOnlyTheFirstByte) {
  pack().load_memory(0, {0x5A, 0x6B});
  Rewind();
  ssp().clear_frames();
  uint8_t buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  DWORD n = hh->call([&] { return SPI_Read(kOpenContext, buffer, 16); });
  EXPECT_EQ(1u, n);
  EXPECT_EQ(0x5A, buffer[0]);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(0xEE, buffer[i]) << "byte " << i;
  EXPECT_EQ((Bytes{0x03, 0x00, 0x00}), Wire());
  EXPECT_EQ(1u, g_Driver.PackCursor);
  // The next read goes on from the cursor at 1, which is why it returns the second loaded byte.
  EXPECT_EQ(0x6B, ReadByte());
  EXPECT_EQ(2u, g_Driver.PackCursor);
}

TEST_F(StreamTransferTest, WriteSendsWriteEnableThenWriteAtTheCursor) {
  Rewind();
  ssp().clear_frames();
  pack().clear_operations();
  uint8_t data[4] = {0x77, 0x88, 0x99, 0xAA};
  EXPECT_EQ(1u, hh->call([&] { return SPI_Write(kOpenContext, data, 4); }));
  // The first three bytes are the write enable, 0x06 with two zeros. Then come the write command
  // 0x02, the address 0x00 and the one data byte.
  EXPECT_EQ((Bytes{0x06, 0x00, 0x00, 0x02, 0x00, 0x77}), Wire());
  EXPECT_EQ(0x77, pack().memory(0));
  EXPECT_EQ(0x00, pack().memory(1)) << "one byte per call, whatever the count";
  ASSERT_EQ(1u, pack().operations().size());
  EXPECT_EQ(OptionPack::Operation::Write, pack().operations()[0].kind);
  EXPECT_EQ(1u, g_Driver.PackCursor);
}

TEST_F(StreamTransferTest, RewindSendsCommand10AndPutsTheCursorAtZero) {
  // A cursor away from zero proves that the command resets it.
  g_Driver.PackCursor = 40;
  // This is the reverse of the state that code 12 leaves (17 high, 18 low), so a line reset done
  // here by mistake would show in the last check.
  hh->cpn_gpio().poke(CpnGpio::kData, kCpnLine18);  // lines 17 low, 18 high
  ssp().clear_frames();
  Rewind();
  EXPECT_EQ((Bytes{0xA1, 0x10, 0x10, 0, 0, 0, 0, 0, 0}), Wire());
  EXPECT_EQ(0u, g_Driver.PackCursor);
  ASSERT_EQ(1u, pack().operations().size());
  EXPECT_EQ(OptionPack::Operation::Command10, pack().operations()[0].kind);
  EXPECT_EQ(kCpnLine18, hh->cpn_gpio().peek(CpnGpio::kData)) << "code 13 leaves the lines alone";
}

TEST_F(StreamTransferTest, SkipSendsCommand10ThenReadsZeroToTwoAndResetsTheLines) {
  g_Driver.PackCursor = 40;
  hh->cpn_gpio().poke(CpnGpio::kData, kCpnLine18);
  ssp().clear_frames();
  ASSERT_TRUE(Ioctl(12).result);
  // The nine bytes of command 0x10 are followed by three reads of three bytes each, at addresses
  // 0, 1 and 2. The reads move the cursor from 0 to 3.
  EXPECT_EQ((Bytes{0xA1, 0x10, 0x10, 0, 0, 0, 0, 0, 0,  //
                   0x03, 0x00, 0x00, 0x03, 0x01, 0x00, 0x03, 0x02, 0x00}),
            Wire());
  EXPECT_EQ(3u, g_Driver.PackCursor);
  std::vector<uint8_t> reads;
  for (const auto& op : pack().operations()) {
    if (op.kind == OptionPack::Operation::Read) reads.push_back(op.address);
  }
  EXPECT_EQ((Bytes{0, 1, 2}), reads);
  // Masked to the two lines, so other bits of the data register cannot disturb the check.
  EXPECT_EQ(kCpnLine17, hh->cpn_gpio().peek(CpnGpio::kData) & (kCpnLine17 | kCpnLine18));
}

// One command that places the cursor, and the address where the first write after it must land.
struct StartCase {
  const char* name;
  DWORD code;
  uint8_t first_address;
};

class WritesAfterCommand : public PackTest, public ::testing::WithParamInterface<StartCase> {};

// After code 12, for example, the two bytes land at addresses 3 and 4 and the cursor ends at 5.
// After code 13 they land at 0 and 1 and it ends at 2.
TEST_P(WritesAfterCommand, LandAtTheCursorTheCommandLeft) {
  ASSERT_TRUE(Ioctl(GetParam().code).result);
  WriteByte(0xC1);
  WriteByte(0xC2);
  uint8_t a = GetParam().first_address;
  EXPECT_EQ(0xC1, pack().memory(a));
  EXPECT_EQ(0xC2, pack().memory(a + 1));
  EXPECT_EQ(a + 2u, g_Driver.PackCursor);
}

INSTANTIATE_TEST_SUITE_P(Cursor, WritesAfterCommand,
                         ::testing::Values(StartCase{"Rewind", 13, 0}, StartCase{"Skip", 12, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The cursor is wider than the single address byte on the wire. At 256 the byte sent is 0x00 and
// at 257 it is 0x01, so access wraps to the start of the pack while the cursor itself counts on.
TEST_F(StreamTransferTest, CursorAt256SendsAddressZeroAndGoesOnTo257) {
  pack().load_memory(0, {0x42});
  Rewind();
  // Set after Rewind, which would put it back to zero.
  g_Driver.PackCursor = 256;
  ssp().clear_frames();
  EXPECT_EQ(0x42, ReadByte());
  EXPECT_EQ((Bytes{0x03, 0x00, 0x00}), Wire());
  EXPECT_EQ(257u, g_Driver.PackCursor);
  ssp().clear_frames();
  WriteByte(0x24);
  EXPECT_EQ((Bytes{0x06, 0x00, 0x00, 0x02, 0x01, 0x24}), Wire());
  EXPECT_EQ(0x24, pack().memory(1));
  EXPECT_EQ(258u, g_Driver.PackCursor);
}

TEST_F(StreamTransferTest, ReadBackOfWrittenBytesAfterARewind) {
  Rewind();
  const Bytes text = {'p', 'a', 'c', 'k'};
  for (uint8_t b : text) WriteByte(b);
  // The four writes leave the cursor at 4; without this second rewind the reads would start behind
  // the text.
  Rewind();
  Bytes back;
  for (size_t i = 0; i < text.size(); ++i) back.push_back(ReadByte());
  EXPECT_EQ(text, back);
  // A write sent while the pack was still programming would be dropped, so the log must hold no
  // ignored write.
  for (const auto& op : pack().operations()) {
    EXPECT_NE(OptionPack::Operation::WriteIgnored, op.kind);
  }
  EXPECT_EQ(0u, pack().frames_ignored_while_programming())
      << "the pause after a write covers the pack's programming time";
}

}  // namespace
}  // namespace vh::test
