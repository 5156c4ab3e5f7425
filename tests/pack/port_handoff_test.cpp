// The link gives the CPU away before a transaction's first frame (a client
// of the same priority that is ready runs first), and hands the port to the
// next client only once the transaction is finished with it: a waiting
// client of higher priority, which runs the moment the port is released,
// finds the cursor moved on and its own status answer kept apart.
#include <array>
#include <memory>
#include <tuple>

#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

using PortHandoffTest = PackTest;

TEST_F(PortHandoffTest, ReadyClientRunsBeforeTheFirstFrame) {
  const struct {
    const char* what;
    void (*call)();
  } cases[] = {
      {"read", [] { uint8_t b; SPI_Read(kOpenContext, &b, 1); }},
      {"write", [] { uint8_t b = 0x55; SPI_Write(kOpenContext, &b, 1); }},
      {"status", [] {
         BYTE out[4];
         DWORD n = 0;
         SPI_IOControl(kOpenContext, 0, nullptr, 0, out, 4, &n);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rewind();
    hh->run_for(millis(50));
    ssp().clear_frames();
    auto other = std::make_shared<Nanos>(-1);
    Scheduler* sched = &hh->kernel().sched;
    ASSERT_TRUE(RunTogether({c.call, [other, sched] { *other = sched->now(); }}));
    ASSERT_FALSE(ssp().frames().empty());
    ASSERT_GE(*other, 0);
    EXPECT_LT(*other, ssp().frames().front().t) << "the other client waited for the first frame";
  }
}

// After each pause that the protocol ends with a yield, the caller gives the
// CPU once more to a busy client of its own priority before its next frame
// (or its return): the frame comes a whole slice of that client after the
// caller's wake-up. A pause without one is followed at once.
TEST_F(PortHandoffTest, PausesEndedByAYieldLetABusyClientRunOnceMore) {
  constexpr Nanos kSlice = micros(50);  // the busy client yields this often
  const struct {
    const char* what;
    void (*call)();
    size_t frames;
    // (frame before the pause, its pause, whether a yield follows): the
    // pause runs from that frame's load to the next frame, or to the return.
    std::vector<std::tuple<size_t, Nanos, bool>> pauses;
  } cases[] = {
      {"write", [] { uint8_t b = 0x55; SPI_Write(kOpenContext, &b, 1); }, 6,
       {{2, millis(1) + 100 * 4 * kNanosPerSecond / 3686400, true}, {5, millis(10), true}}},
      {"status",
       [] {
         BYTE out[4];
         DWORD n = 0;
         SPI_IOControl(kOpenContext, 0, nullptr, 0, out, 4, &n);
       },
       10, {{0, millis(1), false}, {2, millis(35), true}, {5, millis(3), true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rewind();
    hh->run_for(millis(50));
    ssp().clear_frames();
    hh->bus().set_tracing(true);
    hh->bus().clear_trace();
    Scheduler* sched = &hh->kernel().sched;
    // Deadlines fire at pre-emption points, as the timer interrupt would;
    // no draw switches threads.
    sched->enable_preemption(1, UINT32_MAX);
    auto done = std::make_shared<bool>(false);
    auto returned = std::make_shared<Nanos>(0);
    auto call = c.call;
    ASSERT_TRUE(RunTogether({[call, done, returned, sched] {
                               call();
                               *returned = sched->now();
                               *done = true;
                             },
                             [done, sched] {
                               while (!*done) {
                                 sched->consume(kSlice);
                                 Sleep(0);
                               }
                             }}));
    std::vector<Nanos> loads;
    for (const auto& a : hh->bus().trace()) {
      if (!a.write && a.kernel_va == Handheld::kSspVa + PxaSsp::kSsdr) loads.push_back(a.t);
    }
    hh->bus().set_tracing(false);
    const auto& frames = ssp().frames();
    ASSERT_EQ(frames.size(), c.frames);
    ASSERT_EQ(loads.size(), c.frames);
    for (const auto& [frame, pause, yields] : c.pauses) {
      SCOPED_TRACE(frame);
      Nanos wake = loads[frame] + pause;
      Nanos next = frame + 1 < frames.size() ? frames[frame + 1].t : *returned;
      ASSERT_GE(next, wake);
      if (yields) {
        EXPECT_GE(next - wake, kSlice) << "no yield after the pause";
      } else {
        EXPECT_LT(next - wake, kSlice) << "a yield where the protocol has none";
      }
    }
  }
}

// The yield that ends a pause comes after the pause, not before it: a client
// of the same priority that was not ready when the caller went to sleep, but
// has been busy since some time inside the pause, still gets one more slice
// between the caller's wake-up and its next frame (or its return). Alone, the
// caller follows its wake-up at once; with that client, a whole slice later.
TEST_F(PortHandoffTest, AClientBusySinceInsideThePauseRunsOnceMoreAfterIt) {
  constexpr Nanos kSlice = micros(50);  // the busy client yields this often
  auto write = [] { uint8_t b = 0x55; SPI_Write(kOpenContext, &b, 1); };
  auto status = [] {
    BYTE out[4];
    DWORD n = 0;
    SPI_IOControl(kOpenContext, 0, nullptr, 0, out, 4, &n);
  };
  const struct {
    const char* what;
    void (*call)();
    size_t frame;  // the frame the pause follows; the next one (or the return) ends it
  } cases[] = {
      {"write, after the write-enable", write, 2},
      {"write, after the data byte", write, 5},
      {"status, after the command", status, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One call on a fresh handheld, with or without the busy client; returns
    // when the frame after the pause (or the return) came.
    auto run = [&](bool with_busy_client, Nanos busy_from) {
      TearDown();
      SetUp();
      Rewind();
      hh->run_for(millis(50));
      ssp().clear_frames();
      Scheduler* sched = &hh->kernel().sched;
      sched->enable_preemption(1, UINT32_MAX);  // deadlines fire at pre-emption points; no draw switches
      auto done = std::make_shared<int>(0);
      auto returned = std::make_shared<Nanos>(0);
      auto call = c.call;
      sched->spawn("caller", [call, done, returned, sched] {
        call();
        *returned = sched->now();
        ++*done;
      });
      if (with_busy_client) {
        sched->at(busy_from, [sched, done] {
          sched->spawn("busy", [done, sched] {
            while (*done == 0) {
              sched->consume(kSlice);
              Sleep(0);
            }
            ++*done;
          });
        });
      }
      int expected = with_busy_client ? 2 : 1;
      EXPECT_TRUE(hh->run_until([done, expected] { return *done == expected; }, seconds(5)));
      const auto& frames = ssp().frames();
      EXPECT_GT(frames.size(), c.frame);
      return c.frame + 1 < frames.size() ? frames[c.frame + 1].t : *returned;
    };
    const Nanos alone = run(false, 0);
    // Busy from ten slices before that (well inside every pause), so that
    // one of its yields falls exactly where the caller wakes.
    const Nanos with_client = run(true, alone - 10 * kSlice);
    if (HasFailure()) return;
    EXPECT_GE(with_client - alone, kSlice) << "the caller went on at its wake-up: no yield after the pause";
  }
}

// Every read and write moves the cursor before the port goes to the next
// client: a client of higher priority that asked for the port while a
// transaction held it runs the moment it is released, and uses the next
// address.
TEST_F(PortHandoffTest, CursorMovesOnBeforeTheNextClientGetsThePort) {
  const struct {
    const char* what;
    void (*call)();
    Transaction::Kind kind;
  } cases[] = {
      {"read", [] { uint8_t b; SPI_Read(kOpenContext, &b, 1); }, Transaction::Read},
      {"write", [] { uint8_t b = 0x55; SPI_Write(kOpenContext, &b, 1); }, Transaction::Write},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rewind();
    ssp().clear_frames();
    Scheduler& sched = hh->kernel().sched;
    auto done = std::make_shared<int>(0);
    auto call = c.call;
    sched.spawn("first", [call, done] {
      call();
      ++*done;
    });
    // Into the pause that ends the transaction, with the port still held.
    hh->run_for(micros(900));
    ASSERT_EQ(*done, 0);
    SimThread* second = sched.spawn("second", [call, done] {
      call();
      ++*done;
    });
    second->priority = Scheduler::kNormalPriority - 1;
    ASSERT_TRUE(hh->run_until([done] { return *done == 2; }, seconds(5)));
    std::vector<Transaction> t;
    ASSERT_TRUE(SplitTransactions(Wire(), &t));
    std::vector<uint8_t> addresses;
    for (const auto& x : t) {
      if (x.kind == c.kind) addresses.push_back(x.address);
    }
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0], 0);
    EXPECT_EQ(addresses[1], 1) << "the second client used the first one's address";
    EXPECT_EQ(g_Driver.PackCursor, 2u);
  }
}

// A status answer is the caller's own exchange, whole, whoever takes the port
// the moment it is released: a querier of higher priority that starts at any
// step from the caller's last frame on (with a client between the two
// priorities keeping the caller off the CPU until that querier is done, and
// the pack's answer changed) must not leave its bytes in the caller's answer.
// Every client's four bytes are those the pack sent in one status exchange.
TEST_F(PortHandoffTest, AStatusAnswerIsTheCallersOwnWhenAQueryTakesThePortAtItsRelease) {
  using Answer = std::array<uint8_t, 4>;
  auto query = [](Answer* into) {
    return [into] {
      DWORD n = 0;
      SPI_IOControl(kOpenContext, 0, nullptr, 0, into->data(), 4, &n);
    };
  };
  auto prepare = [&] {
    pack().set_status(0x11, 0x22, 0x03, 0x44);
    ssp().clear_frames();
  };
  // The caller alone: its steps, and when it loads its last frame.
  prepare();
  Answer alone{};
  Scheduler* sched = &hh->kernel().sched;
  sched->enable_preemption(1, UINT32_MAX);  // counted as in the runs below: points on the way out too
  hh->bus().set_tracing(true);
  const uint64_t from = sched->points();
  ASSERT_TRUE(RunTogether({query(&alone)}));
  const uint64_t steps = sched->points() - from;
  Nanos last_load = -1;
  for (const auto& a : hh->bus().trace()) {
    if (!a.write && a.kernel_va == Handheld::kSspVa + PxaSsp::kSsdr) last_load = a.t;
  }
  ASSERT_GT(last_load, 0);
  Nanos started = last_load;
  for (uint64_t step = steps; step >= 1 && started >= last_load; --step) {
    TearDown();
    SetUp();
    prepare();
    sched = &hh->kernel().sched;
    sched->enable_preemption(1, UINT32_MAX);  // deadlines fire at pre-emption points; no draw switches
    auto caller = std::make_shared<Answer>(), querier = std::make_shared<Answer>();
    auto done = std::make_shared<int>(0);
    auto querier_done = std::make_shared<bool>(false);
    sched->spawn("caller", [caller, query, done] {
      query(caller.get())();
      ++*done;
    });
    OptionPack* p = &pack();
    sched->at_point(step, [sched, p, querier, query, done, querier_done, &started] {
      started = sched->now();
      SimThread* q = sched->spawn("querier", [p, querier, query, done, querier_done] {
        p->set_status(0x55, 0x66, 0x07, 0x88);
        query(querier.get())();
        *querier_done = true;
        ++*done;
      });
      q->priority = Scheduler::kNormalPriority - 2;
      const Nanos until = sched->now() + millis(200);
      SimThread* busy = sched->spawn("busy", [sched, done, querier_done, until] {
        while (!*querier_done && sched->now() < until) {
          sched->consume(millis(1));
          Sleep(0);
        }
        ++*done;
      });
      busy->priority = Scheduler::kNormalPriority - 1;
    });
    ASSERT_TRUE(hh->run_until([done] { return *done == 3; }, seconds(5))) << "at step " << step;
    // The answers on the wire: the last four frames of each status exchange.
    std::vector<Answer> wire;
    const auto& frames = ssp().frames();
    for (size_t i = 0; i + 9 < frames.size(); ++i) {
      if (frames[i].sent == 0xA1 && frames[i + 1].sent == 0x20 && frames[i + 2].sent == 0x20) {
        wire.push_back({frames[i + 6].received, frames[i + 7].received, frames[i + 8].received,
                        frames[i + 9].received});
      }
    }
    ASSERT_EQ(wire.size(), 2u) << "at step " << step;
    for (const auto* a : {caller.get(), querier.get()}) {
      EXPECT_TRUE(*a == wire[0] || *a == wire[1])
          << "an answer of bytes from two exchanges, at step " << step << " of " << steps;
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vh::test
