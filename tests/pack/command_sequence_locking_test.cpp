// Codes 12 and 13 hold the port for their whole sequence, as the byte
// transfers do: a client that writes while another runs one of them neither
// splits the command frame nor lands at a cursor that the command then moves
// under it.
#include <algorithm>

#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

using CommandSequenceLockingTest = PackTest;

struct LockCase {
  const char* name;
  DWORD code;
  bool command_first;            // the command's client is made ready first
  uint8_t write_lands_at;        // the pack address the concurrent write reaches
  uint32_t cursor_after;
};

const LockCase kLockCases[] = {
    {"SkipThenWrite", 12, true, 3, 4},
    {"WriteThenSkip", 12, false, 5, 3},
    {"RewindThenWrite", 13, true, 0, 1},
    {"WriteThenRewind", 13, false, 5, 0},
};

TEST_F(CommandSequenceLockingTest, AWriteWaitsForTheCommandOrTheCommandForTheWrite) {
  for (const LockCase& c : kLockCases) {
    SCOPED_TRACE(c.name);
    Rewind();
    for (int i = 0; i < 5; ++i) WriteByte(0x00);  // cursor at 5
    pack().load_memory(0, std::vector<uint8_t>(8, 0x00));
    ssp().clear_frames();
    std::function<void()> command = [code = c.code] {
      SPI_IOControl(kOpenContext, code, nullptr, 0, nullptr, 0, nullptr);
    };
    std::function<void()> writer = [] {
      uint8_t b = 0xC3;
      SPI_Write(kOpenContext, &b, 1);
    };
    if (c.command_first) {
      RunClientsAtOnce({command, writer});
    } else {
      RunClientsAtOnce({writer, command});
    }
    std::vector<Transaction> ts;
    EXPECT_TRUE(SplitTransactions(Wire(), &ts)) << "transactions interleaved on the wire";
    EXPECT_EQ(0xC3, pack().memory(c.write_lands_at));
    EXPECT_EQ(1, std::count(pack().memory().begin(), pack().memory().begin() + 8, 0xC3))
        << "the byte landed once";
    EXPECT_EQ(c.cursor_after, g_Driver.PackCursor);
  }
}

}  // namespace
}  // namespace vh::test
