// What battsim expects an output to grow to, before the run: sizes as people
// write them, and estimates that stay near what a run then writes.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/output_size.h"
#include "sim/parser.h"
#include "sim/runner.h"
#include "sim/trace_writer.h"

namespace battsim {
namespace {

TEST(OutputSizeTest, SizesReadAsWritten) {
  const struct {
    const char* text;
    std::optional<uint64_t> bytes;
  } cases[] = {
      {"500000", 500000},
      {"64k", 64 << 10},
      {"64KiB", 64 << 10},
      {"200MB", uint64_t{200} << 20},
      {"200M", uint64_t{200} << 20},
      {"1GiB", uint64_t{1} << 30},
      {"2G", uint64_t{2} << 30},
      {"3T", uint64_t{3} << 40},
      {"10B", 10},
      {"", std::nullopt},
      {"G", std::nullopt},
      {"1x", std::nullopt},
      {"1.5G", std::nullopt},
      {"-1G", std::nullopt},
      {"1iB", std::nullopt},
      {"99999999999T", std::nullopt},  // past 2^64 bytes
      {"1234567890123456", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_size(c.text), c.bytes) << c.text;
  EXPECT_EQ(format_size(512), "512 B");
  EXPECT_EQ(format_size(1.5 * (1 << 30)), "1.5 GiB");
}

// The estimate a run is refused by is of the right size: within a factor of
// two of the trace the run writes, by passes or at an interval; asleep the
// system passes once a minute instead of every 5 seconds, which the estimate
// does not know, so it errs high there, never low.
TEST(OutputSizeTest, TheTraceEstimateIsNearWhatARunWrites) {
  const struct {
    const char* scenario;
    std::optional<vh::Nanos> every;
    double high;  // how far above the written size the estimate may be
  } cases[] = {
      {"at 2h end\n", std::nullopt, 2},
      {"load 200\nat 1h ac on\nat 3h end\n", std::nullopt, 2},
      {"at 1h end\n", vh::seconds(1), 2},
      {"at 1h suspend\nat 5h wake\nat 6h end\n", std::nullopt, 4},
  };
  for (const auto& c : cases) {
    auto parsed = parse_scenario(c.scenario, "t.scn");
    ASSERT_TRUE(parsed.ok());
    std::ostringstream out;
    TraceWriter rows(out, trace_columns());
    RunOptions o;
    o.every = c.every;
    o.keep_samples = false;
    o.on_sample = [&rows](const Sample& s) { rows.row(s); };
    run_scenario(parsed.scenario, o);
    SizeEstimate e = estimate_trace(planned_length(parsed.scenario), c.every, trace_columns());
    double written = static_cast<double>(out.str().size());
    EXPECT_GT(e.bytes, written / 2) << c.scenario << e.how;
    EXPECT_LT(e.bytes, written * c.high) << c.scenario << e.how;
  }
}

TEST(OutputSizeTest, TheDumpEstimateFollowsItsBounds) {
  EXPECT_EQ(estimate_vcd(vh::hours(10), vh::hours(2), std::nullopt).bytes,
            estimate_vcd(vh::hours(8), 0, std::nullopt).bytes);
  EXPECT_EQ(estimate_vcd(vh::hours(30 * 24), vh::hours(1), vh::minutes(1)).bytes,
            estimate_vcd(vh::minutes(1), 0, std::nullopt).bytes);
  EXPECT_EQ(estimate_vcd(vh::hours(1), vh::hours(2), std::nullopt).bytes, 0);
}

}  // namespace
}  // namespace battsim
