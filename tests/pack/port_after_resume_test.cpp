// The link across a suspend, from the pack's side and the client's. The
// processor's sleep resets the SSP port (disabled), and the driver sets the
// port up only in control codes 0, 12 and 13: it does not restore it at the
// resume, and a client learns of the resume from the pulse of
// "EventPowerOn". Until one of those codes runs, a stream read or write would
// put no frame on the wire, so it fails with ERROR_NOT_READY, leaving the
// pack's memory and the cursor as they were, rather than report a byte that
// never reached the pack. After a code, the transfers work again from the
// cursor that code leaves.
#include <memory>

#include "platform/peers/event_waiter.h"
#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

class PortAfterResumeTest : public PackTest {
 protected:
  void SetUp() override {
    PackTest::SetUp();
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(0x30 + i * 5);
    pack().load_memory(0, std::vector<uint8_t>(memory.begin(), memory.end()));
  }
  void SuspendAndResume() {
    hh->press_power_button();
    ASSERT_TRUE(hh->run_until([this] { return hh->suspended(); }, seconds(1)));
    hh->run_for(seconds(30));
    hh->press_power_button();
    ASSERT_TRUE(hh->run_until([this] { return !hh->suspended(); }, seconds(1)));
    hh->run_for(millis(500));  // the monitor's pass after the resume
  }
  std::array<uint8_t, OptionPack::kMemorySize> memory{};
};

// A transfer that finds the port disabled, and what the client gets.
struct Refused {
  DWORD result;
  DWORD error;
};

class PortNotSetUpTest : public PortAfterResumeTest {
 protected:
  Refused Read() {
    uint8_t b = 0x77;
    Refused r = hh->call([&] {
      SetLastError(kUntouchedError);
      DWORD result = SPI_Read(kOpenContext, &b, 1);
      return Refused{result, GetLastError()};
    });
    EXPECT_EQ(0x77, b) << "the buffer is left alone";
    return r;
  }
  Refused Write(uint8_t value) {
    return hh->call([&] {
      SetLastError(kUntouchedError);
      DWORD result = SPI_Write(kOpenContext, &value, 1);
      return Refused{result, GetLastError()};
    });
  }
  // Both transfers refused, with nothing on the wire and nothing moved.
  void ExpectTransfersRefused() {
    const size_t frames = ssp().frames().size();
    const uint32_t cursor = g_Driver.PackCursor;
    pack().clear_operations();
    for (const Refused& r : {Write(0xB1), Read()}) {
      EXPECT_EQ(0xFFFFFFFFu, r.result);
      EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_READY), r.error);
    }
    EXPECT_EQ(frames, ssp().frames().size()) << "no frame on the wire";
    EXPECT_TRUE(pack().operations().empty());
    EXPECT_EQ(memory, pack().memory()) << "the write reached nothing";
    EXPECT_EQ(cursor, g_Driver.PackCursor) << "the cursor stays";
  }
};

TEST_F(PortNotSetUpTest, AfterAResumeTheTransfersAreRefusedUntilASetUp) {
  Rewind();
  WriteByte(0xA0);
  ASSERT_EQ(0xA0, pack().memory(0));
  memory[0] = 0xA0;
  SuspendAndResume();
  EXPECT_FALSE(ssp().enabled()) << "the sleep reset the port";
  ExpectTransfersRefused();
}

// The port is at its reset values when the driver is loaded too.
TEST_F(PortNotSetUpTest, BeforeTheFirstSetUpTheTransfersAreRefused) {
  TearDown();  // a handheld whose driver no client has used yet
  HandheldTest::SetUp();
  LoadDriver();
  pack().attach();
  pack().load_memory(0, std::vector<uint8_t>(memory.begin(), memory.end()));
  hh->run_for(millis(500));
  ASSERT_FALSE(ssp().enabled());
  ExpectTransfersRefused();
}

// Each code that sets the port up brings the transfers back, from the cursor
// it leaves: 13 rewinds to 0, 12 skips to 3, 0 leaves the cursor where the
// last transfer before the suspend left it.
TEST_F(PortNotSetUpTest, ASetUpCodeBringsTheTransfersBack) {
  const struct {
    const char* name;
    DWORD code;
    uint32_t next;  // where the next transfer lands
  } cases[] = {
      {"code 13", 13, 0},
      {"code 12", 12, 3},
      {"status query", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pack().load_memory(0, std::vector<uint8_t>(memory.begin(), memory.end()));
    Rewind();
    ReadByte();  // the cursor is at 1
    SuspendAndResume();
    EXPECT_EQ(0xFFFFFFFFu, Write(0xB1).result);
    ASSERT_EQ(memory, pack().memory());
    if (c.code == 0) {
      QueryStatus();
    } else {
      ASSERT_TRUE(Ioctl(c.code).result);
    }
    EXPECT_EQ(c.next, g_Driver.PackCursor);
    WriteByte(0xC2);
    EXPECT_EQ(0xC2, pack().memory(static_cast<uint8_t>(c.next)));
    EXPECT_EQ(memory[c.next + 1], ReadByte()) << "a read at the next address";
  }
}

// A client that waits on "EventPowerOn" and rewinds at its pulse, as the
// driver's design asks, finds the link working after the resume.
TEST_F(PortAfterResumeTest, AClientThatRewindsAtEventPowerOnFindsTheLinkWorking) {
  peers::EventWaiter waiter(*hh, u"EventPowerOn",
                            {.look = [] {
                              return static_cast<uint32_t>(
                                  SPI_IOControl(kOpenContext, 13, nullptr, 0, nullptr, 0, nullptr));
                            }});
  hh->run_for(millis(100));
  ASSERT_TRUE(waiter.waiting());
  SuspendAndResume();
  ASSERT_EQ(1u, waiter.count());
  EXPECT_EQ(static_cast<uint32_t>(TRUE), waiter.looks().at(0));
  EXPECT_TRUE(ssp().enabled());
  WriteByte(0xD3);
  EXPECT_EQ(0xD3, pack().memory(0));
  EXPECT_EQ(memory[1], ReadByte());
  waiter.stop();
  hh->run_for(seconds(2));
}

// A write that a suspend cuts after its write-enable: its other three frames
// come after the resume, into the disabled port, so the pack never stores
// the byte; cut after its last frame, the byte is stored. Either way the
// client gets the abort, and the link answers after a set-up.
TEST_F(PortAfterResumeTest, AWriteCutBeforeItsDataFramesStoresNothing) {
  const struct {
    const char* name;
    size_t after_frames;
    bool stored;
  } cases[] = {
      {"after the write-enable", 3, false},
      {"after the data", 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pack().load_memory(0, std::vector<uint8_t>(memory.begin(), memory.end()));
    Rewind();
    ssp().clear_frames();
    DWORD written = 0, error = 0;
    bool done = false;
    uint8_t value = 0x5C;
    hh->kernel().sched.spawn("client", [&] {
      written = SPI_Write(kOpenContext, &value, 1);
      error = GetLastError();
      done = true;
    });
    for (int us = 0; us < 200000 && ssp().frames().size() < c.after_frames; us += 5) hh->run_for(micros(5));
    ASSERT_EQ(c.after_frames, ssp().frames().size());
    ASSERT_FALSE(done);
    SuspendAndResume();
    ASSERT_TRUE(hh->run_until([&] { return done; }, seconds(1)));
    EXPECT_EQ(0xFFFFFFFFu, written);
    EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED), error);
    EXPECT_EQ(c.after_frames, ssp().frames().size()) << "the rest of the write went nowhere";
    EXPECT_EQ(c.stored ? 0x5C : memory[0], pack().memory(0));
    Rewind();
    EXPECT_EQ(pack().memory(0), ReadByte());
  }
}

}  // namespace
}  // namespace vh::test
