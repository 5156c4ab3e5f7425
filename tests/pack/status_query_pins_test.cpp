// The status query borrows GPIO 24 from the port and gives it back; every
// other pin keeps the function and the output level that it had, whatever
// another part of the system set them to.
#include <memory>

#include "platform/logic_analyser.h"
#include "tests/pack/pack_fixture.h"
#include "tests/support/edge_recorder.h"

namespace vh::test {
namespace {

constexpr uint32_t kGpsr0 = Handheld::kGpioVa + 0x18, kGpcr0 = Handheld::kGpioVa + 0x24;
constexpr uint32_t kGafr0U = Handheld::kGpioVa + 0x58;
constexpr uint32_t kPin24 = 1u << 24;

using StatusQueryPinsTest = PackTest;

struct PinCase {
  const char* name;
  uint32_t other_functions;  // GAFR0_U bits of pins 16-22 and 28-31
};

const PinCase kPinCases[] = {
    {"AllPlain", 0x00000000u},
    {"Pin16Function1", 0x00000001u},
    {"Pin16Function2", 0x00000002u},
    {"EveryOtherPinFunction3", 0xFF003FFFu},
};

TEST_F(StatusQueryPinsTest, OnlyPin24IsTakenAndGivenBack) {
  for (const PinCase& c : kPinCases) {
    SCOPED_TRACE(c.name);
    uint32_t port_pins = hh->bus().read32(kGafr0U) & 0x00FFC000u;  // pins 23-27
    hh->bus().write32(kGafr0U, port_pins | c.other_functions);
    uint32_t before = hh->bus().read32(kGafr0U);
    hh->bus().set_tracing(true);
    hh->bus().clear_trace();
    ssp().clear_frames();
    QueryStatus();
    EXPECT_EQ(before, hh->bus().read32(kGafr0U)) << "every pin's function as it was";
    int level_stores = 0;
    for (const auto& a : ClientTrace()) {
      if (a.write && (a.kernel_va == kGpsr0 || a.kernel_va == kGpcr0)) {
        ++level_stores;
        EXPECT_EQ(kPin24, a.value) << "a level store reached another pin";
      }
    }
    EXPECT_EQ(2, level_stores) << "pin 24 set high, then its latch cleared";
    ASSERT_EQ(10u, ssp().frames().size());
    for (const auto& f : ssp().frames()) {
      EXPECT_EQ(FrameLine::HeldHigh, f.line) << "the pack sees the frame line held high throughout";
    }
    EXPECT_TRUE(ssp().pin_carries_port(24)) << "pin 24 is the port's frame line again";
  }
}

// The frame line on a logic analyser: from the end of the query's last frame
// until the call returns, GPIO 24 goes back to the port without a low instant
// (the pack's memory would see its select fall).
TEST_F(StatusQueryPinsTest, TheFrameLineGoesBackToThePortWithoutALowInstant) {
  EdgeRecorder recorder;
  auto analyser = std::make_unique<LogicAnalyser>(*hh, recorder);
  ssp().clear_frames();
  QueryStatus();
  Nanos returned = hh->now();
  ASSERT_EQ(10u, ssp().frames().size());
  const auto& last = ssp().frames().back();
  Nanos last_end = last.on_wire + ssp().frame_time();
  analyser->finish();
  const auto& sfrm = recorder.edges["ssp_sfrm"];
  for (const auto& [t, level] : sfrm) {
    if (t >= last_end && t <= returned) {
      EXPECT_TRUE(level) << "the frame line fell at " << t << " ns";
    }
  }
  EXPECT_TRUE(ssp().pin_carries_port(24));
}

// The probe sees the pin between frames: as a plain output its latch is the
// frame line; given back to the port, the line idles high again.
TEST_F(StatusQueryPinsTest, TheAnalyserShowsPin24BetweenFrames) {
  EdgeRecorder recorder;
  auto analyser = std::make_unique<LogicAnalyser>(*hh, recorder);
  hh->bus().write32(kGpcr0, kPin24);  // the latch low, under the port: no change on the line
  hh->run_for(millis(1));
  uint32_t functions = hh->bus().read32(kGafr0U);
  Nanos low_at = hh->now();
  hh->bus().write32(kGafr0U, functions & ~0x00030000u);  // pin 24 a plain output, latch low
  hh->bus().write32(kGafr0U, functions);
  analyser->finish();
  const auto& sfrm = recorder.edges["ssp_sfrm"];
  ASSERT_EQ(2u, sfrm.size());
  EXPECT_FALSE(sfrm[0].second);
  EXPECT_GE(sfrm[0].first, low_at);
  EXPECT_TRUE(sfrm[1].second);
  EXPECT_GE(sfrm[1].first, sfrm[0].first);
}

}  // namespace
}  // namespace vh::test
