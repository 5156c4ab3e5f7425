// A control code 12 or 13 that a suspend cuts puts back the cursor it found
// before any other client can reach the port: a client of higher priority
// that asks for a byte at any step of the cut command's way out, after the
// wake-up, reads the byte at that cursor and moves the cursor on by one.
// The sleep reset the port, so the reader first sets it up again with a
// status query, which leaves the cursor alone. (In the frames' timed pauses,
// thousands of timer reads alike, the reader starts at every 50th step.)
#include <vector>

#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

constexpr uint32_t kCursor = 0x40;

struct CutCommand {
  const char* name;
  DWORD code;
  size_t cut_after_frames;
};

const CutCommand kCommands[] = {
    {"SkipInReads", 12, 12},
    {"RewindAfterCommand", 13, 9},
};

std::ostream& operator<<(std::ostream& os, const CutCommand& c) { return os << c.name; }

class CutCommandCursorTest : public PackTest, public ::testing::WithParamInterface<CutCommand> {
 protected:
  struct Run {
    bool command_done = false;
    BOOL command_ok = TRUE;
    bool reader_done = false;
    uint8_t read = 0;
  };
  // On the handheld as SetUp() leaves it: the command, cut by a suspend once
  // `cut_after_frames` frames are out, and the wake-up, whose step `at_step`
  // from then (0: none) starts the reader.
  void CutCommandAndWake(const CutCommand& c, uint64_t at_step, Run* run) {
    pack().load_memory(0, memory);
    g_Driver.PackCursor = kCursor;
    ssp().clear_frames();
    hh->kernel().sched.spawn("command", [run, code = c.code] {
      run->command_ok = SPI_IOControl(kOpenContext, code, nullptr, 0, nullptr, 0, nullptr);
      run->command_done = true;
    });
    for (int us = 0; us < 200000 && ssp().frames().size() < c.cut_after_frames; us += 5) {
      hh->run_for(micros(5));
    }
    ASSERT_EQ(c.cut_after_frames, ssp().frames().size());
    hh->press_power_button();
    ASSERT_TRUE(hh->run_until([this] { return hh->suspended(); }, seconds(1)));
    hh->run_for(seconds(30));
    hh->press_power_button();
    if (at_step == 0) return;
    Scheduler* sched = &hh->kernel().sched;
    sched->at_point(at_step, [sched, run] {
      SimThread* t = sched->spawn("reader", [run] {
        BYTE status[4];
        DWORD returned = 0;
        SPI_IOControl(kOpenContext, 0, nullptr, 0, status, 4, &returned);
        SPI_Read(kOpenContext, &run->read, 1);
        run->reader_done = true;
      });
      t->priority = Scheduler::kNormalPriority - 1;
    });
  }

  std::vector<uint8_t> memory = [] {
    std::vector<uint8_t> m(OptionPack::kMemorySize);
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(0x80 + i * 7);
    return m;
  }();
};

TEST_P(CutCommandCursorTest, ReadsAtItsCursorAtAnyStep) {
  const CutCommand& c = GetParam();
  Run alone;
  CutCommandAndWake(c, 0, &alone);
  uint64_t from = hh->kernel().sched.points();
  ASSERT_TRUE(hh->run_until([&alone] { return alone.command_done; }, seconds(10)));
  ASSERT_FALSE(alone.command_ok) << "the suspend cut the command";
  const uint64_t steps = hh->kernel().sched.points() - from;
  for (uint64_t step = 1; step <= steps; ++step) {
    if (!(step <= 300 || step + 300 > steps || step % 50 == 0)) continue;
    SCOPED_TRACE(testing::Message() << "reader at step " << step << " of " << steps);
    TearDown();
    SetUp();
    Run run;
    CutCommandAndWake(c, step, &run);
    ASSERT_TRUE(hh->run_until([&run] { return run.command_done && run.reader_done; }, seconds(10)));
    EXPECT_FALSE(run.command_ok);
    EXPECT_EQ(memory[kCursor], run.read);
    EXPECT_EQ(kCursor + 1, g_Driver.PackCursor);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, CutCommandCursorTest, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vh::test
