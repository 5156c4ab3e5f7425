// Every transaction a client starts on the pack's link, cut by a suspend part
// way through its frames or by the handheld losing its power. Across a
// suspend the port lost its pins and the processor's sleep reset it: what
// came in after that is whatever the wires carried, or nothing. A cut
// transaction fails with an error and returns nothing as data, leaves the
// cursor where it was, and the link answers right afterwards, once a status
// query (which keeps the cursor) has set the port up again.
#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

enum class Client { Read, Write, Skip, Rewind };
enum class Cut { Suspend, PowerLoss };

struct CutCase {
  const char* name;
  Client client;
  Cut cut;
  size_t after_frames;  // frames on the wire when the cut comes
};

std::ostream& operator<<(std::ostream& os, const CutCase& c) { return os << c.name; }

// A read is 3 frames, a write 6, code 13 the 9-frame command, code 12 the
// command and three reads (18); a client's thread gives way only in the
// pauses between them.
const CutCase kCases[] = {
    {"ReadAfterItsFrames", Client::Read, Cut::Suspend, 3},
    {"WriteAfterEnable", Client::Write, Cut::Suspend, 3},
    {"WriteAfterData", Client::Write, Cut::Suspend, 6},
    {"SkipAfterCommand", Client::Skip, Cut::Suspend, 9},
    {"SkipInReads", Client::Skip, Cut::Suspend, 12},
    {"SkipAfterReads", Client::Skip, Cut::Suspend, 18},
    {"RewindAfterCommand", Client::Rewind, Cut::Suspend, 9},
    {"ReadPowerLoss", Client::Read, Cut::PowerLoss, 3},
    {"WritePowerLoss", Client::Write, Cut::PowerLoss, 3},
    {"SkipPowerLoss", Client::Skip, Cut::PowerLoss, 12},
    {"RewindPowerLoss", Client::Rewind, Cut::PowerLoss, 9},
};

class TransactionCutTest : public PackTest, public ::testing::WithParamInterface<CutCase> {
 protected:
  // Starts the transaction on a client thread; `done` is set when it returns.
  void Start(Client client) {
    hh->kernel().sched.spawn("client", [this, client] {
      SetLastError(kUntouchedError);
      switch (client) {
        case Client::Read:
          ok = SPI_Read(kOpenContext, &data, 1) == 1;
          break;
        case Client::Write:
          ok = SPI_Write(kOpenContext, &data, 1) == 1;
          break;
        case Client::Skip:
          ok = SPI_IOControl(kOpenContext, 12, nullptr, 0, nullptr, 0, nullptr) != FALSE;
          break;
        case Client::Rewind:
          ok = SPI_IOControl(kOpenContext, 13, nullptr, 0, nullptr, 0, nullptr) != FALSE;
          break;
      }
      error = GetLastError();
      done = true;
    });
  }

  uint8_t data = 0xEE;
  bool ok = true;
  DWORD error = 0;
  bool done = false;
};

TEST_P(TransactionCutTest, FailsWithAnErrorThenTheLinkAnswers) {
  const CutCase& c = GetParam();
  std::vector<uint8_t> memory(OptionPack::kMemorySize);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(0x80 + i * 7);
  pack().load_memory(0, memory);
  pack().set_status(0x11, 0x22, 0x33, 0x44);
  g_Driver.PackCursor = 0x40;
  if (c.client == Client::Write) data = 0x5C;
  ssp().clear_frames();
  pack().clear_operations();
  Start(c.client);
  for (int us = 0; us < 200000 && ssp().frames().size() < c.after_frames; us += 5) hh->run_for(micros(5));
  ASSERT_EQ(c.after_frames, ssp().frames().size());
  ASSERT_FALSE(done);

  if (c.cut == Cut::Suspend) {
    hh->press_power_button();
    ASSERT_TRUE(hh->run_until([&] { return hh->suspended(); }, seconds(1)));
    hh->run_for(seconds(30));
    hh->press_power_button();
    ASSERT_TRUE(hh->run_until([&] { return done; }, seconds(10)));
    EXPECT_FALSE(ok);
    EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED), error);
    if (c.client != Client::Write) {
      EXPECT_EQ(0xEE, data) << "nothing returned as data";
    }
    EXPECT_EQ(0x40u, g_Driver.PackCursor) << "the cursor stays where the client left it";
  } else {
    hh->set_brownout_mv(5000);  // the battery can no longer carry the load
    hh->run_for(seconds(1));
    ASSERT_FALSE(hh->powered());
    hh->set_brownout_mv(3000);
    hh->set_external_power(true);  // the adapter boots it again
    hh->run_for(seconds(5));
    ASSERT_TRUE(hh->powered());
    ASSERT_EQ(2u, hh->boots());
    hh->run_for(millis(500));
    g_Driver.PackCursor = 0x40;
  }

  // The link afterwards: the status, a read at the cursor, a rewind and a
  // read at 0.
  if (c.client == Client::Write) {
    uint8_t at = pack().memory(0x40);
    EXPECT_TRUE(at == memory[0x40] || at == 0x5C) << "a cut write stores its byte or nothing";
    memory[0x40] = at;
  }
  EXPECT_EQ((std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}), QueryStatus());
  EXPECT_EQ(memory[0x40], ReadByte());
  Rewind();
  EXPECT_EQ(memory[0], ReadByte());
}

INSTANTIATE_TEST_SUITE_P(Cuts, TransactionCutTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vh::test
