// Real-time components of the platform (an interrupt thread, a component at
// a level CeSetThreadPriority gives) may call the option-pack channel too.
// Two of them, at levels 100 and 200, ask for the port while a normal client
// holds it and two normal clients already wait: each is served as soon as
// the transaction in progress is done, before the normal waiters, with its
// own bytes on the wire; the normal clients' transactions come afterwards,
// whole and at the cursor the earlier ones left.
#include <memory>
#include <string>
#include <vector>

#include "driver/battmgr.h"
#include "platform/kernel/thread_priority.h"
#include "tests/pack/pack_fixture.h"
#include "tests/support/case_name.h"

namespace vh::test {
namespace {

constexpr DWORD kStatusCode = 0, kRewindCode = 13;
constexpr int kFirstLevel = 100, kSecondLevel = 200;

// What a real-time component does on the channel.
enum class Call { Read, Write, Status, Rewind };

struct RealTimeCase {
  const char* name;
  Call first, second;  // the component at level 100, then the one at 200
  // The transactions on the wire, in order, after the normal client's write
  // at 0 that was in progress: "W aa=vv" a write, "R aa" a read, "S" the
  // status exchange, "C" command 0x10 (the rewind).
  std::vector<std::string> wire;
};

const RealTimeCase kCases[] = {
    {"both write", Call::Write, Call::Write, {"W 00=11", "W 01=64", "W 02=C8", "W 03=22", "W 04=33"}},
    {"both read", Call::Read, Call::Read, {"W 00=11", "R 01", "R 02", "W 03=22", "W 04=33"}},
    {"both query the status", Call::Status, Call::Status, {"W 00=11", "S", "S", "W 01=22", "W 02=33"}},
    {"a status query then a write", Call::Status, Call::Write, {"W 00=11", "S", "W 01=C8", "W 02=22", "W 03=33"}},
    {"a rewind then a read", Call::Rewind, Call::Read, {"W 00=11", "C", "R 00", "W 01=22", "W 02=33"}},
};

std::string Show(const Transaction& t) {
  char text[16];
  switch (t.kind) {
    case Transaction::Write:
      snprintf(text, sizeof text, "W %02X=%02X", t.address, t.value);
      return text;
    case Transaction::Read:
      snprintf(text, sizeof text, "R %02X", t.address);
      return text;
    case Transaction::Status:
      return "S";
    case Transaction::Command10:
      return "C";
  }
  return "?";
}

// What a component's call handed back: its result, and the byte read or the
// status's first byte.
struct Outcome {
  DWORD result = 0;
  std::vector<uint8_t> bytes;
};

Outcome Make(Call call, uint8_t value) {
  Outcome o;
  switch (call) {
    case Call::Read: {
      uint8_t b = 0;
      o.result = SPI_Read(kOpenContext, &b, 1);
      o.bytes = {b};
      break;
    }
    case Call::Write:
      o.result = SPI_Write(kOpenContext, &value, 1);
      break;
    case Call::Status: {
      BYTE out[4] = {};
      DWORD returned = 0;
      o.result = SPI_IOControl(kOpenContext, kStatusCode, nullptr, 0, out, 4, &returned);
      o.bytes.assign(out, out + returned);
      break;
    }
    case Call::Rewind:
      o.result = SPI_IOControl(kOpenContext, kRewindCode, nullptr, 0, nullptr, 0, nullptr);
      break;
  }
  return o;
}

class RealTimeClientsTest : public PackTest, public ::testing::WithParamInterface<RealTimeCase> {
 protected:
  void SetUp() override {
    config.preempt_seed = 1;  // a component that becomes ready takes the CPU at once, as on the handheld
    PackTest::SetUp();
  }
};

TEST_P(RealTimeClientsTest, ServedBeforeTheNormalWaiters) {
  const RealTimeCase& c = GetParam();
  Rewind();
  const std::vector<uint8_t> stored = {0x5A, 0xA5, 0x3C, 0xC3, 0x0F};
  pack().load_memory(0, stored);
  pack().set_status(0x12, 0x34, 0x00, 0x56);
  ssp().clear_frames();
  Scheduler& sched = hh->kernel().sched;
  const Nanos start = hh->now();

  auto returned = std::make_shared<std::vector<std::string>>();
  auto asked = std::make_shared<Nanos>(0);
  Outcome first, second;
  DWORD normal_results[3] = {};
  int levels_read[2] = {};
  // The real-time components run first, set their levels and sleep until
  // their moment: 4 and 5 ms into the normal client's write.
  auto component = [&, returned](int level, Call call, uint8_t value, Nanos at, const char* name,
                                  Outcome* out, int* level_read) {
    return [=, &sched] {
      CeSetThreadPriority(CURRENT_THREAD_PSEUDO_HANDLE, level);
      *level_read = GetThreadPriority(CURRENT_THREAD_PSEUDO_HANDLE);
      Sleep(static_cast<DWORD>((at - sched.now()) / kNanosPerMilli));
      *asked = sched.now();
      *out = Make(call, value);
      returned->push_back(name);
    };
  };
  sched.spawn("level 100", component(kFirstLevel, c.first, 0x64, start + millis(4), "level 100", &first,
                                     &levels_read[0]));
  sched.spawn("level 200", component(kSecondLevel, c.second, 0xC8, start + millis(5), "level 200", &second,
                                     &levels_read[1]));
  auto holder_returned = std::make_shared<Nanos>(0);
  auto normal = [returned, holder_returned, &sched](uint8_t value, const char* name, DWORD* result) {
    return [=, &sched] {
      uint8_t b = value;
      *result = SPI_Write(kOpenContext, &b, 1);
      if (std::string(name) == "holder") *holder_returned = sched.now();
      returned->push_back(name);
    };
  };
  sched.spawn("holder", normal(0x11, "holder", &normal_results[0]));
  sched.at(start + millis(2), [&] { sched.spawn("normal a", normal(0x22, "normal a", &normal_results[1])); });
  sched.at(start + millis(3), [&] { sched.spawn("normal b", normal(0x33, "normal b", &normal_results[2])); });

  ASSERT_TRUE(hh->run_until([returned] { return returned->size() == 5; }, seconds(5)))
      << "only these returned: " << testing::PrintToString(*returned);
  EXPECT_EQ(levels_read[0], kFirstLevel - 248);
  EXPECT_EQ(levels_read[1], kSecondLevel - 248);
  EXPECT_EQ(*asked, start + millis(5));
  EXPECT_GT(*holder_returned, *asked) << "both components asked while the first write was in progress";
  EXPECT_EQ((std::vector<std::string>{"holder", "level 100", "level 200", "normal a", "normal b"}), *returned);

  std::vector<Transaction> ts;
  ASSERT_TRUE(SplitTransactions(Wire(), &ts)) << "transactions interleaved on the wire";
  std::vector<std::string> wire;
  for (const Transaction& t : ts) wire.push_back(Show(t));
  EXPECT_EQ(c.wire, wire);

  for (DWORD r : normal_results) EXPECT_EQ(1u, r);
  // What each component got back: a read gives the byte at its cursor (as
  // stored, or as a write before it left it), a status query the pack's four
  // status bytes.
  const auto byte_before = [&](size_t wire_index) {
    const uint8_t address = ts[wire_index].address;
    uint8_t b = stored[address];
    for (size_t i = 0; i < wire_index; ++i) {
      if (ts[i].kind == Transaction::Write && ts[i].address == address) b = ts[i].value;
    }
    return b;
  };
  const auto expect_outcome = [&](const Outcome& o, Call call, size_t wire_index) {
    switch (call) {
      case Call::Read:
        EXPECT_EQ(1u, o.result);
        ASSERT_GT(ts.size(), wire_index);
        EXPECT_EQ(std::vector<uint8_t>{byte_before(wire_index)}, o.bytes);
        break;
      case Call::Write:
        EXPECT_EQ(1u, o.result);
        break;
      case Call::Status:
        EXPECT_EQ(static_cast<DWORD>(TRUE), o.result);
        EXPECT_EQ(std::vector<uint8_t>(pack().status().begin(), pack().status().end()), o.bytes);
        break;
      case Call::Rewind:
        EXPECT_EQ(static_cast<DWORD>(TRUE), o.result);
        break;
    }
  };
  expect_outcome(first, c.first, 1);
  expect_outcome(second, c.second, 2);
  // Every write is in the pack's memory where the wire put it.
  for (const Transaction& t : ts) {
    if (t.kind == Transaction::Write) {
      EXPECT_EQ(t.value, pack().memory(t.address)) << Show(t);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pack, RealTimeClientsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return CaseNameOf(info.param.name); });

}  // namespace
}  // namespace vh::test
