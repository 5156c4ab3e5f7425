// A printed fuzz schedule, run by battsim's runner, replays the campaign's
// own run of it: the same monitor passes, the same verdict, the same page at
// the end; and a schedule with an event the language cannot say says so.
#include <gtest/gtest.h>

#include "platform/hw/shared_page.h"
#include "platform/page_fields.h"
#include "sim/fuzz/run.h"
#include "sim/fuzz/schedule.h"
#include "sim/parser.h"
#include "sim/runner.h"

namespace battsim::fuzz {
namespace {

RunReport run_printed(const std::string& text, uint64_t seed) {
  ParseResult p = parse_scenario(text, "printed.scn");
  EXPECT_TRUE(p.ok()) << (p.errors.empty() ? "" : format_error("printed.scn", p.errors.front()));
  RunOptions opt;
  opt.seed = seed;
  if (preempts()) opt.preempt = seed;
  opt.keep_samples = false;
  return run_scenario(p.scenario, opt);
}

int64_t field_of(const std::vector<uint8_t>& page, const vh::PageField& f) {
  uint32_t v = 0;
  for (int i = f.width - 1; i >= 0; --i) v = v << 8 | page.at(f.offset + static_cast<uint32_t>(i));
  return f.width == 1 ? static_cast<int64_t>(v) : static_cast<int64_t>(static_cast<int32_t>(v));
}

struct ReplayCase {
  uint64_t seed;
  const char* has;  // what the schedule holds that a replay must get right
};

const ReplayCase kReplays[] = {
    {1, "a brown-out, presses inside refreshes, cards, client bursts"},
    {2, "a client burst that a suspend 3 ms later cuts, calls on a sleeping system"},
    {10, "a damaged EEPROM byte, cards pulled while their driver loads"},
    {16, "another 1-Wire input clock"},
    {39, "five brown-outs"},
    {64, "a battery too low to carry the system through SPI_Init"},
    {118, "a pass that the driver's own suspend froze after its measurement"},
};

void PrintTo(const ReplayCase& c, std::ostream* os) { *os << "seed " << c.seed << " (" << c.has << ")"; }

class PrintedSchedule : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(PrintedSchedule, ReplaysTheCampaignsRun) {
  const ReplayCase& c = GetParam();
  Schedule s = generate_schedule(c.seed, 2);
  RunResult campaign = run_schedule(s, {});
  std::vector<std::string> dropped;
  std::string text = schedule_text(s, &dropped);
  EXPECT_TRUE(dropped.empty()) << dropped.front();
  RunReport replay = run_printed(text, c.seed);
  EXPECT_EQ(replay.monitor_passes, campaign.figures.passes) << c.has;
  EXPECT_EQ(replay.suspends.value_or(0), campaign.figures.suspends) << c.has;
  EXPECT_TRUE(campaign.violations.empty()) << campaign.violations.front().invariant;
  EXPECT_EQ(replay.exit_code, 0) << c.has << ": " << (replay.messages.empty() ? "" : replay.messages.front());
  ASSERT_EQ(campaign.final_page.size(), vh::SharedPage::kSize);
  for (const PageValue& v : replay.final_page) {
    auto f = vh::find_page_field(v.name);
    ASSERT_TRUE(f.has_value()) << v.name;
    EXPECT_EQ(v.value, field_of(campaign.final_page, *f)) << v.name << " at the end; " << c.has;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PrintedSchedule, ::testing::ValuesIn(kReplays),
                         [](const auto& info) { return "seed" + std::to_string(info.param.seed); });

// An event the scenario language has no words for is not dropped in silence:
// the file's header lists it and says that its run differs.
TEST(PrintedSchedule, SaysWhatItCannotReplay) {
  Schedule s;
  s.seed = 5;
  s.length = vh::minutes(10);
  s.events = {{false, vh::minutes(1), kWorldKind, "load 300"},
              {false, vh::minutes(2) + vh::kNanosPerMilli * 5, "no-such-kind", "7"}};
  std::vector<std::string> dropped;
  std::string text = schedule_text(s, &dropped);
  ASSERT_EQ(dropped, std::vector<std::string>{"at 2m5ms no-such-kind 7"});
  std::string header = text.substr(0, text.find("\nat "));
  EXPECT_NE(header.find("DIFFERS FROM THE CAMPAIGN'S"), std::string::npos) << header;
  EXPECT_NE(header.find("#   at 2m5ms no-such-kind 7"), std::string::npos) << header;
  EXPECT_TRUE(parse_scenario(text, "printed.scn").ok());
}

}  // namespace
}  // namespace battsim::fuzz
