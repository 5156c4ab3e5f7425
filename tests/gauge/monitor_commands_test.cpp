// What the battery monitor receives, command by command, for each of the
// gauge's operations: the function command, the address it names and the
// bytes that follow, as the monitor decodes them from the bus. A command at
// another address, one left out or one too many reaches the monitor as a
// different list.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

class MonitorCommandsTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    LoadGauge();
  }
  // The commands of the bus trace: each reset opens one, the bytes written to
  // the master's buffer make it up. A Recall Data or Copy Data ends at its
  // address; bytes after it, or before any reset, are a command that follows
  // no reset (the gauge poll's Read ROM).
  std::vector<std::string> Commands() const {
    std::vector<std::vector<int>> runs;
    auto open = [](const std::vector<int>& r) {
      return r.front() != -1 || r.size() < 4 || r[2] == 0x69 || r[2] == 0x6C;
    };
    for (const BusAccess& a : hh->bus().trace()) {
      if (!a.write) continue;
      if (a.kernel_va == OneWireMaster::kKernelVa + OneWireMaster::kCommand &&
          (a.value & OneWireMaster::kCmdReset) != 0) {
        runs.push_back({-1});
      } else if (a.kernel_va == OneWireMaster::kKernelVa + OneWireMaster::kData) {
        if (runs.empty() || !open(runs.back())) runs.push_back({});
        runs.back().push_back(static_cast<int>(a.value & 0xFF));
      }
    }
    std::vector<std::string> out;
    for (const auto& r : runs) out.push_back(Describe(r));
    return out;
  }
  static std::string Describe(const std::vector<int>& run) {
    char text[64];
    if (run.empty() || run.front() != -1) {
      std::snprintf(text, sizeof text, "%02X +%zu", run.empty() ? 0 : run.front(),
                    run.empty() ? 0 : run.size() - 1);
      return std::string("no reset: ") + text;
    }
    if (run.size() < 4 || run[1] != 0xCC) {
      std::string s = "reset";
      for (size_t i = 1; i < run.size(); ++i) {
        std::snprintf(text, sizeof text, " %02X", run[i]);
        s += text;
      }
      return s;
    }
    const char* name = run[2] == 0x69   ? "read"
                       : run[2] == 0x6C ? "write"
                       : run[2] == 0xB8 ? "recall"
                       : run[2] == 0x48 ? "copy"
                                        : "command";
    std::snprintf(text, sizeof text, "%s %02X", name, run[3]);
    std::string s = text;
    if (run.size() > 4 || run[2] == 0x69 || run[2] == 0x6C) {
      std::snprintf(text, sizeof text, " +%zu", run.size() - 4);
      s += text;
    }
    return s;
  }
};

TEST_F(MonitorCommandsTest, EachOperationSendsItsCommandsAtTheirAddresses) {
  const std::string kReadRom = "no reset: 33 +8";
  const std::vector<std::string> kMeasurement = {"read 0C +14", "read 34 +1", "read 34 +1"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* name;
    std::function<void()> before;
    std::function<int()> operation;
    std::vector<std::string> expect;
  } steps[] = {
      {"the first poll: the model's load, a measurement that stores the record", [] {},
       [this] { return Poll(); },
       with(with({kReadRom, "read 0C +6", "recall 20", "read 20 +16", "recall 30", "read 30 +16"},
                 kMeasurement),
            {"write 27 +2", "copy 27"})},
      {"a poll whose record has not moved", [] {}, [this] { return Poll(); },
       with(with({kReadRom}, kMeasurement), {"recall 27"})},
      {"a poll whose record moved on by 100 mAh", [] { g_Driver.LifetimeDischarge += 100; },
       [this] { return Poll(); }, with(with({kReadRom}, kMeasurement), {"write 27 +2", "copy 27"})},
      {"a calibration without ageing", [] {}, [this] { return Service(4); }, {"write 10 +2"}},
      {"a calibration with ageing",
       [] {
         g_Driver.LifetimeDischarge = 29400;
         g_Driver.CycleCount = 0;
       },
       [this] { return Service(4); },
       {"recall 20", "write 20 +9", "copy 20", "recall 20", "write 10 +2"}},
      {"the poll after the ageing stores the record", [] {}, [this] { return Poll(); },
       with(with({kReadRom}, kMeasurement), {"write 27 +2", "copy 27"})},
      {"a poll after a failed exchange recovers the bus first",
       [] { g_Driver.OneWireRecoveryPending = 1; }, [this] { return Poll(); },
       with(with({"recall 20", "recall 30", kReadRom}, kMeasurement), {"recall 27"})},
      {"a reload that the page asks for",
       [this] { hh->set_page_field(kPageGaugeReloadRequest, 1, 1); }, [this] { return Poll(); },
       with(with({kReadRom, "read 0C +6", "recall 20", "read 20 +16", "recall 30", "read 30 +16"},
                 kMeasurement),
            {"recall 27"})},
  };
  hh->bus().set_tracing(true);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.before();
    hh->bus().clear_trace();
    ASSERT_EQ(s.operation(), 1);
    EXPECT_EQ(Commands(), s.expect);
  }
}

}  // namespace
}  // namespace vh::test
