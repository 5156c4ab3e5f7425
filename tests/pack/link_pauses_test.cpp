// The pauses of the option-pack link as the wire shows them: the time from one
// frame to the next, from the call to its first frame, and from the last frame
// to the caller getting control back, for every transaction. The pack's controller needs these gaps (a
// write-enable must settle before the write, a status query gives the
// controller 35 ms to gather its answer), and nothing on the link polls for
// readiness, so the gaps are the protocol.
#include <string>
#include <vector>

#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

// OstDelay(n) waits 4 x n ticks of the 3.6864 MHz OS timer.
constexpr Nanos Ost(int n) { return n * 4 * kNanosPerSecond / 3686400; }
constexpr Nanos Ms(int n) { return millis(n); }

// A gap made of busy-waits may run over by a few register accesses; one made
// of a Sleep by the scheduler's wake-up. Either way less than one more unit
// of the pause would add.
constexpr Nanos kBusySlack = 900;
constexpr Nanos kSleepSlack = micros(500);

struct Gap {
  uint8_t sent;       // the frame's byte
  Nanos pause;        // the pause before it, from the previous frame's load
  bool slept = false; // the pause includes a Sleep
};
Gap Busy(uint8_t sent, Nanos pause) { return {sent, pause, false}; }
Gap Slept(uint8_t sent, Nanos pause) { return {sent, pause, true}; }

struct LinkCase {
  const char* name;
  void (*call)();            // the entry point, on a client thread
  uint8_t first;             // the first frame's byte
  std::vector<Gap> gaps;     // every later frame
  Nanos tail;                // from the last frame to the caller's return
};

using LinkPausesTest = PackTest;

std::vector<Gap> ZerosBackToBack(int n) { return std::vector<Gap>(n, Busy(0x00, 0)); }

template <typename... Parts>
std::vector<Gap> Join(Parts... parts) {
  std::vector<Gap> out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

// A read transaction at `address` after a pause `before` the command byte.
std::vector<Gap> ReadAt(uint8_t address, Gap command) {
  return {command, Busy(address, Ost(1)), Busy(0x00, Ost(1))};
}

const LinkCase kCases[] = {
    {"Read", [] { uint8_t b; SPI_Read(kOpenContext, &b, 1); }, 0x03,
     {Busy(0x00, Ost(1)), Busy(0x00, Ost(1))}, Ms(1)},
    {"Write", [] { uint8_t b = 0x55; SPI_Write(kOpenContext, &b, 1); }, 0x06,
     {Busy(0x00, Ost(1)), Busy(0x00, Ost(1)), Slept(0x02, Ost(100) + Ms(1)), Busy(0x00, Ost(1)),
      Busy(0x55, Ost(1))},
     Ms(10)},
    {"Code12Skip", [] { SPI_IOControl(kOpenContext, 12, nullptr, 0, nullptr, 0, nullptr); }, 0xA1,
     Join(std::vector<Gap>{Busy(0x10, Ost(1)), Busy(0x10, Ost(1)), Busy(0x00, Ost(5))},
          ZerosBackToBack(5), ReadAt(0x00, Slept(0x03, Ms(2))), ReadAt(0x01, Slept(0x03, Ms(1))),
          ReadAt(0x02, Slept(0x03, Ms(1)))),
     Ms(1)},
    {"Code13Rewind", [] { SPI_IOControl(kOpenContext, 13, nullptr, 0, nullptr, 0, nullptr); }, 0xA1,
     Join(std::vector<Gap>{Busy(0x10, Ost(1)), Busy(0x10, Ost(1)), Busy(0x00, Ost(5))},
          ZerosBackToBack(5)),
     Ms(20)},
    {"Code0Status",
     [] {
       BYTE out[4];
       DWORD n = 0;
       SPI_IOControl(kOpenContext, 0, nullptr, 0, out, 4, &n);
     },
     0xA1,
     {Slept(0x20, Ms(1)), Slept(0x20, Ms(1)), Slept(0x00, Ms(35)), Slept(0x00, Ms(3)),
      Slept(0x00, Ms(3)), Slept(0x00, Ms(3)), Slept(0x00, Ms(3)), Slept(0x00, Ms(3)),
      Slept(0x00, Ms(3))},
     Ms(100)},
};

TEST_F(LinkPausesTest, EveryFrameFollowsItsPauseAndTheCallHoldsTheCallerAfterTheLast) {
  for (const LinkCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Rewind();
    hh->run_for(millis(50));
    ssp().clear_frames();
    hh->bus().set_tracing(true);
    hh->bus().clear_trace();
    Nanos called = 0, returned = 0;
    hh->call([&] {
      called = hh->now();
      c.call();
      returned = hh->now();
    });
    const auto& frames = ssp().frames();
    ASSERT_EQ(c.gaps.size() + 1, frames.size());
    // Each exchange loads its answer once the frame has shifted in; the
    // protocol's pauses run from that load.
    std::vector<Nanos> loads;
    for (const auto& a : hh->bus().trace()) {
      if (!a.write && a.kernel_va == Handheld::kSspVa + PxaSsp::kSsdr) loads.push_back(a.t);
    }
    hh->bus().set_tracing(false);
    ASSERT_EQ(loads.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_GE(loads[i], frames[i].in_fifo) << "frame " << i << " loaded before it was in";
    }
    EXPECT_EQ(c.first, frames[0].sent);
    EXPECT_LT(frames[0].t - called, kSleepSlack) << "nothing but a yield before the first frame";
    for (size_t i = 0; i < c.gaps.size(); ++i) {
      const Gap& g = c.gaps[i];
      Nanos gap = frames[i + 1].t - loads[i];
      Nanos slack = g.slept ? kSleepSlack : kBusySlack;
      EXPECT_EQ(g.sent, frames[i + 1].sent) << "frame " << i + 1;
      EXPECT_GE(gap, g.pause) << "frame " << i + 1 << " came too soon";
      EXPECT_LT(gap, g.pause + slack) << "frame " << i + 1 << " came too late";
    }
    Nanos tail = returned - loads.back();
    EXPECT_GE(tail, c.tail) << "the caller got control back too soon";
    EXPECT_LT(tail, c.tail + kSleepSlack) << "the caller was held too long";
  }
}

}  // namespace
}  // namespace vh::test
