// A status query that a suspend cuts: across the suspend the port lost its
// pins and its set-up, and the pack's controller was left in the middle of
// its answer. The query fails with an error instead of passing on what the
// wires carried, and the next one is answered right.
#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

class StatusQueryCutTest : public PackTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(StatusQueryCutTest, FailsWithAnErrorAndTheNextQueryIsRight) {
  const size_t cut_after_frames = GetParam();
  pack().set_status(0x11, 0x22, 0x33, 0x44);
  g_Driver.PackStatusByte0 = 0x5A, g_Driver.PackStatusCode = 0x5B;
  ssp().clear_frames();
  std::array<uint8_t, 4> out{0xEE, 0xEE, 0xEE, 0xEE};
  DWORD returned = 7;
  BOOL result = TRUE;
  DWORD error = 0;
  bool done = false;
  hh->kernel().sched.spawn("client", [&] {
    SetLastError(kUntouchedError);
    result = SPI_IOControl(kOpenContext, 0, nullptr, 0, out.data(), 4, &returned);
    error = GetLastError();
    done = true;
  });
  // The query sleeps a millisecond or more after each frame but the last.
  for (int ms = 0; ms < 1000 && ssp().frames().size() < cut_after_frames; ++ms) hh->run_for(millis(1));
  ASSERT_EQ(cut_after_frames, ssp().frames().size());
  hh->press_power_button();
  ASSERT_TRUE(hh->run_until([&] { return hh->suspended(); }, seconds(1)));
  hh->run_for(seconds(30));
  hh->press_power_button();
  ASSERT_TRUE(hh->run_until([&] { return done; }, seconds(10)));
  EXPECT_FALSE(result);
  EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED), error);
  EXPECT_EQ(0u, returned);
  EXPECT_EQ((std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}), out);
  EXPECT_EQ(0x5Au, g_Driver.PackStatusByte0) << "the fields keep the last good status";
  EXPECT_EQ(0x5Bu, g_Driver.PackStatusCode);
  EXPECT_EQ((std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}), QueryStatus());
  EXPECT_EQ((std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}), QueryStatus());
}

// In the command, in the three frames that answer nothing, in the status bytes.
INSTANTIATE_TEST_SUITE_P(Frames, StatusQueryCutTest, ::testing::Values(1u, 2u, 4u, 6u, 7u, 8u, 9u));

// The handheld loses its power in the middle of a status query; the pack,
// on its own battery, is left in the middle of its answer. The driver of the
// next boot cannot know that: its first query brings the controller in step.
class StatusQueryPowerLossTest : public PackTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(StatusQueryPowerLossTest, TheNextBootsFirstQueryIsRight) {
  pack().set_status(0x11, 0x22, 0x33, 0x44);
  std::array<uint8_t, 4> out{};
  DWORD returned = 0;
  hh->kernel().sched.spawn("client", [&] { SPI_IOControl(kOpenContext, 0, nullptr, 0, out.data(), 4, &returned); });
  for (int ms = 0; ms < 1000 && ssp().frames().size() < GetParam(); ++ms) hh->run_for(millis(1));
  ASSERT_EQ(GetParam(), ssp().frames().size());
  hh->set_brownout_mv(5000);  // the battery can no longer carry the load
  hh->run_for(seconds(1));
  ASSERT_FALSE(hh->powered());
  hh->set_brownout_mv(3000);
  hh->set_external_power(true);  // the adapter boots it again
  hh->run_for(seconds(5));
  ASSERT_TRUE(hh->powered());
  ASSERT_EQ(2u, hh->boots());
  EXPECT_EQ((std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}), QueryStatus());
}

INSTANTIATE_TEST_SUITE_P(Frames, StatusQueryPowerLossTest, ::testing::Values(1u, 3u, 6u, 8u, 9u));

}  // namespace
}  // namespace vh::test
