// A fuzz campaign asked to stop: no more seeds are given out, the schedules
// under way stop at their next consistent moment and come back unfinished,
// and what finished is kept.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <streambuf>

#include "sim/fuzz/campaign.h"

namespace battsim::fuzz {
namespace {

// A trace that raises the stop flag as its Nth row ends: a stop asked at a
// moment of device time, from inside the run.
class RaiseAtRow : public std::streambuf {
 public:
  RaiseAtRow(volatile std::sig_atomic_t& flag, int row) : flag_(flag), row_(row) {}
  std::string text;

 protected:
  int overflow(int ch) override {
    if (ch == traits_type::eof()) return 0;
    text += static_cast<char>(ch);
    if (ch == '\n' && ++rows_ == row_ + 1) flag_ = SIGINT;  // the header is row 0
    return ch;
  }

 private:
  volatile std::sig_atomic_t& flag_;
  int row_, rows_ = 0;
};

TEST(FuzzInterruption, AScheduleStopsAtTheEndOfThePassAfterTheAsk) {
  volatile std::sig_atomic_t flag = 0;
  RaiseAtRow rows(flag, 200);
  std::ostream trace(&rows);
  Schedule s = generate_schedule(3, 3);
  RunSettings settings;
  settings.trace = &trace;
  settings.interrupt = &flag;
  RunResult r = run_schedule(s, settings);
  EXPECT_TRUE(r.interrupted);
  // The ask came at the 200th pass; the stop at the next pass's end, or a
  // minute later with none.
  EXPECT_GE(r.figures.passes, 200u);
  EXPECT_LE(r.figures.passes, 201u);
  EXPECT_LT(r.figures.device_time, vh::hours(1));
  EXPECT_TRUE(r.violations.empty()) << r.violations[0].invariant << ": " << r.violations[0].what;
  ASSERT_FALSE(rows.text.empty());
  EXPECT_EQ(rows.text.back(), '\n');  // the trace ends with a whole row
}

TEST(FuzzInterruption, AScheduleNotAskedRunsToItsEnd) {
  volatile std::sig_atomic_t flag = 0;
  RunSettings settings;
  settings.interrupt = &flag;
  RunResult r = run_schedule(generate_schedule(3, 0.5), settings);
  EXPECT_FALSE(r.interrupted);
  EXPECT_GE(r.figures.device_time, vh::minutes(30));
}

// The workers are processes that run on while the parent hears of a result
// and passes the stop on, so a schedule lasts a device week: seconds of the
// host's time, which leaves the stop, however loaded the host, time to reach
// a schedule before its end.
constexpr double kWeek = 168;

TEST(FuzzInterruption, TheCampaignKeepsWhatFinishedAndCutsTheRest) {
  volatile std::sig_atomic_t flag = 0;
  CampaignOptions opt{5, 40, kWeek, 1};
  opt.stop = &flag;
  std::vector<uint64_t> told;
  std::vector<Outcome> got = run_campaign(opt, [&](const Outcome& o) {
    told.push_back(o.seed);
    flag = SIGTERM;  // asked while the worker runs the next seed
  });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(told, (std::vector<uint64_t>{40, 41}));
  EXPECT_FALSE(got[0].unfinished);
  EXPECT_EQ(got[0].figures.device_time / vh::hours(1), kWeek);
  // How far the next seed ran before the stop reached it depends on the
  // host's load: only that it was cut before its end is certain.
  EXPECT_TRUE(got[1].unfinished);
  EXPECT_LT(got[1].figures.device_time, vh::hours(kWeek));
  for (const Violation& v : got[1].violations) EXPECT_NE(v.invariant, "crash") << v.what;
}

TEST(FuzzInterruption, EveryWorkerStopsAndTheSeedsStayInOrder) {
  volatile std::sig_atomic_t flag = 0;
  CampaignOptions opt{9, 1, kWeek, 3};
  opt.stop = &flag;
  std::vector<Outcome> got = run_campaign(opt, [&](const Outcome&) { flag = SIGINT; });
  // Results are told in seed order: by the first one told, each worker had
  // been given its next seed, the last of them a moment ago. Those three
  // finished or were cut; none was given a seed more.
  ASSERT_GE(got.size(), 4u);
  EXPECT_FALSE(got.front().unfinished);
  EXPECT_TRUE(got.back().unfinished);
  size_t cut = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].seed, 1 + i);
    cut += got[i].unfinished;
    if (got[i].unfinished) EXPECT_LT(got[i].figures.device_time, vh::hours(kWeek));
    else EXPECT_EQ(got[i].figures.device_time / vh::hours(1), kWeek);
  }
  EXPECT_LE(cut, 3u);
}

TEST(FuzzInterruption, AStopAskedBeforeTheStartRunsNothing) {
  volatile std::sig_atomic_t flag = SIGINT;
  CampaignOptions opt{4, 1, 3, 2};
  opt.stop = &flag;
  int told = 0;
  EXPECT_TRUE(run_campaign(opt, [&](const Outcome&) { ++told; }).empty());
  EXPECT_EQ(told, 0);
}

TEST(FuzzInterruption, AnUnfinishedOutcomeSurvivesItsEncoding) {
  Outcome o;
  o.seed = 9;
  o.unfinished = true;
  EXPECT_TRUE(decode(encode(o)).unfinished);
  o.unfinished = false;
  EXPECT_FALSE(decode(encode(o)).unfinished);
}

}  // namespace
}  // namespace battsim::fuzz
