// Only the cursor's low eight bits reach the wire: reads and writes at any
// cursor address the pack's byte at cursor mod 256, and the cursor itself
// counts on past 255.
#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

using CursorAddressTest = PackTest;

const uint32_t kCursors[] = {0x7F, 0x80, 0xC3, 0xFF, 0x100, 0x181, 0x1FE};

TEST_F(CursorAddressTest, ReadsAndWritesReachTheCursorsLowByte) {
  std::vector<uint8_t> content(256);
  for (int i = 0; i < 256; ++i) content[i] = static_cast<uint8_t>(i ^ 0x5A);
  Rewind();  // sets the port up
  for (uint32_t cursor : kCursors) {
    SCOPED_TRACE(cursor);
    pack().load_memory(0, content);
    uint8_t address = static_cast<uint8_t>(cursor & 0xFF);
    g_Driver.PackCursor = cursor;
    ssp().clear_frames();
    EXPECT_EQ(content[address], ReadByte());
    EXPECT_EQ((std::vector<uint8_t>{0x03, address, 0x00}), Wire());
    EXPECT_EQ(cursor + 1, g_Driver.PackCursor);

    g_Driver.PackCursor = cursor;
    ssp().clear_frames();
    WriteByte(0xE7);
    EXPECT_EQ((std::vector<uint8_t>{0x06, 0x00, 0x00, 0x02, address, 0xE7}), Wire());
    EXPECT_EQ(0xE7, pack().memory(address));
    EXPECT_EQ(cursor + 1, g_Driver.PackCursor);
  }
}

}  // namespace
}  // namespace vh::test
