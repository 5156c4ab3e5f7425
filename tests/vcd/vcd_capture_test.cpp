// The lines in a dump: names scripts can rely on, the charger's and the LED's
// edges where the handheld made them, and a window that is exactly that
// stretch of the whole dump.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/handheld.h"
#include "platform/logic_analyser.h"
#include "sim/parser.h"
#include "sim/runner.h"
#include "sim/vcd_writer.h"

namespace battsim {
namespace {

using vh::Nanos;

// A dump read back. `start` holds the levels from the $dumpvars block and `edges` the changes
// after it, so a line that never changes has a start level but no entry in `edges`. `first` and
// `last` are the first and last time stamps, whether or not a change follows them.
struct Dump {
  std::vector<std::string> names;  // in declaration order
  std::map<std::string, bool> start;
  std::map<std::string, std::vector<std::pair<Nanos, bool>>> edges;
  Nanos first = 0, last = 0;
};

Dump Parse(const std::string& text) {
  Dump d;
  std::map<std::string, std::string> by_code;
  std::istringstream in(text);
  std::string line;
  Nanos t = 0;
  bool in_dumpvars = false, stamped = false;
  while (std::getline(in, line)) {
    // The prefix is 12 characters long; what follows is the line's code, then its name. Later
    // changes carry only the code.
    if (line.rfind("$var wire 1 ", 0) == 0) {
      std::istringstream v(line.substr(12));
      std::string code, name;
      v >> code >> name;
      by_code[code] = name;
      d.names.push_back(name);
    } else if (line == "$dumpvars") {
      in_dumpvars = true;
    } else if (line == "$end") {
      in_dumpvars = false;
    } else if (!line.empty() && line[0] == '#') {
      // Stamps count ticks, so they are scaled back to nanoseconds to compare with scenario times.
      t = std::stoll(line.substr(1)) * VcdWriter::kTickNanos;
      if (!stamped) d.first = t;
      stamped = true;
      d.last = t;
    } else if (!line.empty() && (line[0] == '0' || line[0] == '1')) {
      // An undeclared code makes at() throw, which fails the test.
      const std::string& name = by_code.at(line.substr(1));
      if (in_dumpvars) d.start[name] = line[0] == '1';
      else d.edges[name].push_back({t, line[0] == '1'});
    }
  }
  return d;
}

struct Captured {
  std::string vcd;
  std::vector<vh::NotificationLeds::Change> leds;
};

// Runs the scenario to its end whatever the window; `from` and `length` reach only the writer.
Captured Capture(const std::string& text, Nanos from = 0, std::optional<Nanos> length = std::nullopt) {
  auto parsed = parse_scenario(text, "capture.scn");
  EXPECT_TRUE(parsed.ok());
  std::ostringstream out;
  VcdWriter writer(out, from, length);
  std::unique_ptr<vh::LogicAnalyser> analyser;
  Captured c;
  RunOptions o;
  o.on_switch_on = [&](vh::Handheld& hh) { analyser = std::make_unique<vh::LogicAnalyser>(hh, writer); };
  // The analyser is finished and the LED history taken while the handheld is still at hand. The
  // dump's text is read only after the run, when it is complete.
  o.on_switch_off = [&](vh::Handheld& hh) {
    analyser->finish();
    c.leds = hh.kernel().leds.history();
  };
  EXPECT_EQ(run_scenario(parsed.scenario, o).exit_code, 0);
  c.vcd = out.str();
  return c;
}

// External power is on from 60 s to 240 s of a 300 s run.
const char* kCharge =
    "battery soc 40%\n"
    "at 1m ac on\n"
    "at 1m expect led1 == fast within 10s\n"
    "at 4m ac off\n"
    "at 5m end\n";

TEST(VcdCaptureTest, NamesEveryLineInOneScope) {
  Dump d = Parse(Capture("at 10s end\n").vcd);
  EXPECT_EQ(d.names, (std::vector<std::string>{"onewire", "ssp_sclk", "ssp_txd", "ssp_rxd", "ssp_sfrm", "gpio59",
                                               "gpio60", "gpio65", "gpio68", "gpio73", "gpio77", "ext_power",
                                               "charging", "card_detect", "suspended", "led1", "led2", "led3",
                                               "onewire_irq"}));
}

TEST(VcdCaptureTest, TheChargerLineAndTheLedFollowTheHandheld) {
  Captured c = Capture(kCharge);
  Dump d = Parse(c.vcd);
  // External power for three minutes, the charger enabled inside it.
  ASSERT_EQ(d.edges["ext_power"].size(), 2u);
  EXPECT_TRUE(d.edges["ext_power"][0].second);
  Nanos plugged = d.edges["ext_power"][0].first, unplugged = d.edges["ext_power"][1].first;
  EXPECT_NEAR(vh::to_seconds(plugged), 60.0, 0.01);
  EXPECT_NEAR(vh::to_seconds(unplugged), 240.0, 0.01);
  ASSERT_FALSE(d.edges["gpio65"].empty());
  // Only rising edges are checked: high levels in the first 10 s are passed over, and the
  // charger's fall may come at the unplugging or after it.
  for (const auto& [t, level] : d.edges["gpio65"]) {
    if (level && t > vh::seconds(10)) {
      EXPECT_TRUE(t >= plugged && t < unplugged) << vh::to_seconds(t);
    }
  }
  EXPECT_FALSE(d.edges["charging"].empty());

  // The fast blink: lit 200 ms of every 500 ms from the setting on.
  const vh::NotificationLeds::Change* fast = nullptr;
  for (const auto& ch : c.leds) {
    if (ch.led == 1 && ch.state.total_cycle_us == 500000 && ch.state.on_time_us == 200000) {
      fast = &ch;
      break;
    }
  }
  ASSERT_NE(fast, nullptr);
  const auto& led = d.edges["led1"];
  // Edges before the setting belong to earlier states; skipping them also keeps every phase below
  // from being negative.
  size_t i = 0;
  while (i < led.size() && led[i].first < fast->t) ++i;
  ASSERT_GT(led.size(), i + 10);
  for (size_t k = 0; k < 10; ++k) {
    // Time since the setting, folded into one 500 ms cycle: a rise belongs at 0 and a fall at 200
    // ms (2e8 ns). The second fall, 700 ms after the setting, folds to 200 ms too.
    Nanos phase = led[i + k].first - fast->t;
    bool lit = led[i + k].second;
    // Within the dump's resolution of the setting's moment.
    EXPECT_NEAR(static_cast<double>(phase % vh::millis(500)), lit ? 0.0 : 2e8, VcdWriter::kTickNanos) << k;
  }
}

// The window from 50 s to 170 s takes in the plugging but not the unplugging. The expected content
// is worked out from the whole dump: edges before the window fold into its starting level, one
// exactly at its start counts as inside, and one exactly at its end is left out.
TEST(VcdCaptureTest, AWindowIsThatStretchOfTheWholeDump) {
  Dump whole = Parse(Capture(kCharge).vcd);
  const Nanos from = vh::seconds(50), length = vh::minutes(2);
  Dump window = Parse(Capture(kCharge, from, length).vcd);
  EXPECT_EQ(window.first, from);
  EXPECT_EQ(window.last, from + length);
  for (const auto& name : whole.names) {
    bool level = whole.start[name];
    std::vector<std::pair<Nanos, bool>> inside;
    for (const auto& e : whole.edges[name]) {
      if (e.first < from) level = e.second;
      else if (e.first < from + length) inside.push_back(e);
    }
    EXPECT_EQ(window.start[name], level) << name;
    EXPECT_EQ(window.edges[name], inside) << name;
  }
  // A one-second window must stay small although the scenario still runs for five minutes.
  EXPECT_LT(Capture(kCharge, from, vh::seconds(1)).vcd.size(), 20000u);
}

}  // namespace
}  // namespace battsim
