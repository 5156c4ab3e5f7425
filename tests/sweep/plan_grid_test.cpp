// Sweep plans: what a plan may say, how its grid is numbered and sliced, and
// how a point's values reach the scenario.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "sim/sweep/grid.h"
#include "sim/sweep/plan.h"
#include "sim/sweep/substitute.h"

namespace battsim::sweep {
namespace {

// The default file name has a directory so that tests can see a scenario path resolved against it.
// The message guards front(), which must not be called on an empty error list.
Plan Parsed(const std::string& text, const std::string& file = "plans/p.plan") {
  auto r = parse_plan(text, file);
  EXPECT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors.front());
  return r.plan;
}

TEST(SweepPlanTest, ReadsScenarioParametersAndSeeds) {
  Plan p = Parsed(
      "# a grid\n"
      "scenario day.scn   # beside the plan\n"
      "\n"
      "param temperature = 0, 10 ,25,40\n"
      "param soc = 80%, 35.5%\n"
      "seeds 7, 1..3\n");
  // The relative path is joined to the plan's directory and the trailing comment is dropped; the
  // absolute path further down stays as written.
  EXPECT_EQ(p.scenario_path, "plans/day.scn");
  ASSERT_EQ(p.params.size(), 2u);
  EXPECT_EQ(p.params[0].name, "temperature");
  EXPECT_EQ(p.params[0].values, (std::vector<std::string>{"0", "10", "25", "40"}));
  EXPECT_EQ(p.params[1].values, (std::vector<std::string>{"80%", "35.5%"}));
  // A range includes both ends, and the seeds keep the order in which they are written: 7 stays
  // ahead of 1..3.
  EXPECT_EQ(p.seeds, (std::vector<uint64_t>{7, 1, 2, 3}));
  // Four temperatures, two charges and four seeds make 32 points.
  EXPECT_EQ(point_count(p), 4u * 2u * 4u);
  EXPECT_EQ(Parsed("scenario /abs/x.scn\n").scenario_path, "/abs/x.scn");
  // A plan without a seeds line runs with the single seed 1.
  EXPECT_EQ(Parsed("scenario x.scn\n").seeds, std::vector<uint64_t>{1});
}

TEST(SweepPlanTest, RefusesBadPlansWithTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"param a = 1\n", "p.plan: the plan names no scenario"},
      {"scenario a.scn\nscenario b.scn\n", "p.plan:2: a plan names one scenario"},
      {"scenario\n", "p.plan:1: scenario needs one path"},
      {"scenario a.scn\nsweep it\n", "p.plan:2: unknown word 'sweep'"},
      {"scenario a.scn\nparam t 0, 1\n", "p.plan:2: param needs NAME = VALUE"},
      {"scenario a.scn\nparam 1t = 0\n", "p.plan:2: bad parameter name '1t'"},
      {"scenario a.scn\nparam t =\n", "p.plan:2: parameter 't' has no values"},
      {"scenario a.scn\nparam t = 0,,1\n", "p.plan:2: bad value '' for 't'"},
      {"scenario a.scn\nparam t = 0,\n", "p.plan:2: bad value '' for 't'"},
      {"scenario a.scn\nparam t = 1 2\n", "p.plan:2: bad value '1 2'"},
      {"scenario a.scn\nparam t = a\"b\n", "p.plan:2: bad value 'a\"b'"},
      {"scenario a.scn\nparam t = 0, 0\n", "p.plan:2: value '0' of 't' is given twice"},
      {"scenario a.scn\nparam t = 0\nparam t = 1\n", "p.plan:3: parameter 't' is given twice (first on line 2)"},
      {"scenario a.scn\nparam seed = 1\n", "p.plan:2: 'seed' is given by a seeds line"},
      {"scenario a.scn\nseeds\n", "p.plan:2: seeds needs at least one seed"},
      {"scenario a.scn\nseeds -1\n", "p.plan:2: bad seed '-1'"},
      {"scenario a.scn\nseeds 5..2\n", "p.plan:2: bad seed '5..2'"},
      {"scenario a.scn\nseeds 99999999999999999999\n", "p.plan:2: bad seed"},
      {"scenario a.scn\nseeds 1..3, 2\n", "p.plan:2: seed 2 is given twice"},
      {"scenario a.scn\nseeds 0..18446744073709551615\n", "p.plan:2: bad seed"},
      {"scenario a.scn\nseeds 1\nseeds 2\n", "p.plan:3: a plan has one seeds line"},
      {"scenario a.scn\nseeds 1..100000\nparam b = 1,2,3,4,5,6,7,8,9,10,11\n",
       "p.plan:3: the grid has more than 1000000 points"},
  };
  for (const auto& c : cases) {
    auto r = parse_plan(c.text, "p.plan");
    // This must stop the test, since front() on the next line needs at least one error.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.errors.front().find(c.error), std::string::npos) << c.text << "\ngot: " << r.errors.front();
  }
}

TEST(SweepPlanTest, RefusesAnOversizedPlan) {
  // The text is one long comment, which would also be refused for naming no scenario; only the
  // words looked for below show that the size was the reason.
  auto r = parse_plan(std::string(kMaxPlanBytes + 1, '#'), "p.plan");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errors.front().find("larger than"), std::string::npos);
}

TEST(SweepGridTest, FirstParameterSlowestSeedFastest) {
  Plan p = Parsed("scenario s.scn\nparam a = x, y\nparam b = 1, 2, 3\nseeds 5, 6\n");
  ASSERT_EQ(point_count(p), 12u);
  // With 3 values of b and 2 seeds, a point's number is 6 times the index of a, plus 2 times that
  // of b, plus that of the seed. Numbers start at 0: point 7 is 6 + 0 + 1, so a=y, b=1 and seed 6,
  // and point 11 is 6 + 4 + 1, so a=y, b=3 and seed 6.
  Point first = point_at(p, 0), second = point_at(p, 1), seventh = point_at(p, 7), last = point_at(p, 11);
  EXPECT_EQ(first.bindings, (std::vector<std::pair<std::string, std::string>>{{"a", "x"}, {"b", "1"}}));
  EXPECT_EQ(first.seed, 5u);
  EXPECT_EQ(second.bindings, first.bindings);
  EXPECT_EQ(second.seed, 6u);
  EXPECT_EQ(seventh.bindings, (std::vector<std::pair<std::string, std::string>>{{"a", "y"}, {"b", "1"}}));
  EXPECT_EQ(seventh.seed, 6u);
  EXPECT_EQ(last.bindings, (std::vector<std::pair<std::string, std::string>>{{"a", "y"}, {"b", "3"}}));
  EXPECT_EQ(last.seed, 6u);
}

TEST(SweepGridTest, ShardsCoverTheGridOnceInOrder) {
  Plan p = Parsed("scenario s.scn\nparam a = 1, 2, 3, 4, 5\nseeds 1..7\n");
  // The grid has 5 times 7, or 35 points. The counts include ones that do not divide it, one shard
  // per point, and 50 shards, where at least 15 must come out empty without an error.
  for (uint64_t n : {1u, 2u, 3u, 7u, 35u, 50u}) {
    std::set<uint64_t> seen;
    for (uint64_t k = 1; k <= n; ++k) {
      auto points = shard_points(p, {k, n});
      EXPECT_TRUE(std::is_sorted(points.begin(), points.end()));
      for (uint64_t i : points) EXPECT_TRUE(seen.insert(i).second) << "point " << i << " in two shards";
    }
    // No point was inserted twice, so a matching size means that the shards together hold as many
    // different points as the grid.
    EXPECT_EQ(seen.size(), point_count(p)) << n << " shards";
  }
}

TEST(SweepGridTest, ParsesShards) {
  // Shards count from 1, so k runs from 1 to n and both 0/8 and 9/8 are refused. For refused texts
  // k and n are only fillers and are not compared.
  struct Case {
    const char* text;
    bool ok;
    uint64_t k, n;
  } cases[] = {
      {"1/1", true, 1, 1}, {"3/8", true, 3, 8}, {"8/8", true, 8, 8}, {"0/8", false, 0, 0},
      {"9/8", false, 0, 0}, {"1/0", false, 0, 0}, {"1", false, 0, 0},  {"a/b", false, 0, 0},
      {"-1/2", false, 0, 0}, {"1/2/3", false, 0, 0}, {"", false, 0, 0}, {"99999999999999999999/1", false, 0, 0},
  };
  for (const auto& c : cases) {
    auto s = parse_shard(c.text);
    ASSERT_EQ(s.has_value(), c.ok) << c.text;
    if (s) {
      EXPECT_EQ(std::make_pair(s->k, s->n), std::make_pair(c.k, c.n)) << c.text;
    }
  }
}

TEST(SweepTemplateTest, ChecksEveryReferenceAgainstThePlan) {
  Plan p = Parsed("scenario s.scn\nparam t = 0\nparam load = 100\n", "p.plan");
  // Columns count from 1 and point at the dollar sign: "temperature " is 12 characters long, so
  // its reference starts at column 13. A reference must close on its own line; the brace on the
  // next line does not end it. The seed may be referred to without being a parameter, and need not
  // be used.
  struct Case {
    const char* text;
    const char* error;  // nullptr: no error
  } cases[] = {
      {"temperature ${t}\nload ${load}\n", nullptr},
      {"temperature ${t}\nload ${load}\n# seed ${seed}\n", nullptr},
      {"temperature ${t}\nload ${lod}\n", "s.scn:2:6: ${lod} is not a parameter of p.plan"},
      {"temperature ${t}\n", "p.plan:3: parameter 'load' is not used in s.scn (no ${load})"},
      {"temperature ${t\nload ${load}\n", "s.scn:1:13: '${' without its '}'"},
      {"temperature ${t} ${load", "s.scn:1:18: '${' without its '}'"},
      {"temperature ${}\nload ${load} ${t}\n", "s.scn:1:13: ${} is not a parameter of p.plan"},
  };
  for (const auto& c : cases) {
    auto errors = check_template({c.text, "s.scn"}, p);
    if (!c.error) {
      // The message is evaluated only when the expectation fails, so front() is reached only with
      // an error present.
      EXPECT_TRUE(errors.empty()) << c.text << ": " << errors.front();
      continue;
    }
    ASSERT_FALSE(errors.empty()) << c.text;
    // Only the first error is compared, but in full, so its wording and position are both fixed
    // here.
    EXPECT_EQ(errors.front(), c.error) << c.text;
  }
}

TEST(SweepTemplateTest, SubstitutesEveryReference) {
  // Neighbouring references are replaced one by one, 22 and 1 giving 221. A dollar sign without
  // braces and a name without a binding stay as they are; substitute reports neither, so unknown
  // names have to be caught by check_template.
  EXPECT_EQ(substitute("a ${x} b ${y}${x} $x ${z}", {{"x", "1"}, {"y", "22"}}), "a 1 b 221 $x ${z}");
  EXPECT_EQ(substitute("", {{"x", "1"}}), "");
}

}  // namespace
}  // namespace battsim::sweep
