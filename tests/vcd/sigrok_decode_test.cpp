// A logic analyser's dump of the handheld, decoded by sigrok's own protocol
// decoders, says on the wire exactly what the bus models exchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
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

// What the bus models themselves report, passed on to the analyser.
class ModelLog : public vh::LogicProbe {
 public:
  explicit ModelLog(vh::LogicProbe& next) : next_(next) {}
  void one_wire_reset(vh::Nanos start, vh::Nanos low, vh::Nanos total, bool presence) override {
    one_wire.push_back(presence ? "reset+presence" : "reset");
    next_.one_wire_reset(start, low, total, presence);
  }
  void one_wire_byte(vh::Nanos start, vh::Nanos slot, uint8_t sent, uint8_t received) override {
    one_wire.push_back(Hex(received));  // the bus reads what the master and the slave left on it
    if (sent != 0xFF) ++bytes_sent;
    next_.one_wire_byte(start, slot, sent, received);
  }
  void ssp_frame(const SspFrame& f) override {
    if (f.clocked) {
      mosi.push_back(Hex(static_cast<uint8_t>(f.mosi)));
      miso.push_back(Hex(static_cast<uint8_t>(f.miso)));
      if (f.frame_driven || !f.frame_level) {
        selected_mosi.push_back(Hex(static_cast<uint8_t>(f.mosi)));
        // Frames that follow each other without a gap keep the frame line low:
        // on the wire they are one selection.
        if (f.start != selection_end || transactions.empty()) transactions.emplace_back();
        transactions.back().push_back(Hex(static_cast<uint8_t>(f.mosi)));
        selection_end = f.start + f.duration;
      }
    }
    next_.ssp_frame(f);
  }
  static std::string Hex(uint8_t b) {
    char s[3];
    std::snprintf(s, sizeof s, "%02x", b);
    return s;
  }
  std::vector<std::string> one_wire, mosi, miso, selected_mosi;
  std::vector<std::vector<std::string>> transactions;
  vh::Nanos selection_end = -1;
  int bytes_sent = 0;

 private:
  vh::LogicProbe& next_;
};

bool HaveSigrok() { return std::system("sigrok-cli --version >/dev/null 2>&1") == 0; }

// The command's output, a line each; a command that could not run or did
// not succeed fails the test with what it printed.
std::vector<std::string> Lines(const std::string& command) {
  std::vector<std::string> out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "could not start: " << command;
    return out;
  }
  std::string line;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) {
    line += buf;
    if (line.back() != '\n') continue;  // a line longer than the buffer
    line.pop_back();
    out.push_back(line);
    line.clear();
  }
  if (!line.empty()) out.push_back(line);
  int status = pclose(p);
  if (status != 0) {
    std::string printed;
    for (const auto& l : out) printed += l + "\n";
    ADD_FAILURE() << command << " ended with status " << status << ":\n" << printed;
  }
  return out;
}

// Idle stretches longer than 2 ms carry nothing a decoder needs.
std::string Sigrok(const std::string& vcd) { return "sigrok-cli -I vcd:compress=20000 -i " + vcd; }

// The 1-Wire network layer's annotations as the model log's tokens.
std::vector<std::string> DecodeOneWire(const std::string& vcd) {
  std::vector<std::string> out;
  for (const auto& l : Lines(Sigrok(vcd) + " -P onewire_link:owr=onewire,onewire_network -A onewire_network")) {
    auto value = [&](const std::string& key) { return l.substr(l.find(key) + key.size()); };
    if (l.find("Reset/presence: true") != std::string::npos) {
      out.push_back("reset+presence");
    } else if (l.find("Reset/presence: false") != std::string::npos) {
      out.push_back("reset");
    } else if (l.find("ROM: 0x") != std::string::npos) {
      std::string rom = value("ROM: 0x");  // 64 bits, the first byte on the wire lowest
      for (int i = 7; i >= 0; --i) out.push_back(rom.substr(static_cast<size_t>(2 * i), 2));
    } else if (l.find(": 0x") != std::string::npos) {  // ROM command, data, error data
      out.push_back(value(": 0x").substr(0, 2));
    } else {
      out.push_back("?? " + l);
    }
  }
  return out;
}

std::vector<std::string> DecodeSpi(const std::string& vcd, bool with_select, const char* row) {
  std::string spi = " -P spi:clk=ssp_sclk:mosi=ssp_txd:miso=ssp_rxd:cpol=0:cpha=1";
  if (with_select) spi += ":cs=ssp_sfrm";
  std::vector<std::string> out;
  for (const auto& l : Lines(Sigrok(vcd) + spi + " -A spi=" + row)) {
    std::string hex = l.substr(l.find(": ") + 2);
    for (auto& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.push_back(hex);
  }
  return out;
}

struct Capture {
  std::unique_ptr<ModelLog> log;
  RunReport report;
};

Capture RunCaptured(const std::string& text, const std::string& vcd_path) {
  auto parsed = parse_scenario(text, "capture.scn");
  EXPECT_TRUE(parsed.ok());
  Capture c;
  std::ofstream file(vcd_path, std::ios::binary | std::ios::trunc);
  EXPECT_TRUE(file.is_open()) << "cannot write " << vcd_path;
  VcdWriter writer(file);
  std::unique_ptr<vh::LogicAnalyser> analyser;
  RunOptions o;
  o.on_switch_on = [&](vh::Handheld& hh) {
    analyser = std::make_unique<vh::LogicAnalyser>(hh, writer);
    c.log = std::make_unique<ModelLog>(*analyser);
    hh.one_wire().set_probe(c.log.get());
    hh.ssp().set_probe(c.log.get());
  };
  o.on_switch_off = [&](vh::Handheld&) { analyser->finish(); };
  c.report = run_scenario(parsed.scenario, o);
  file.close();
  EXPECT_FALSE(file.fail()) << "the dump was not written whole to " << vcd_path;
  return c;
}

class SigrokDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed (Debian's sigrok-cli): nothing to decode with";
    // A directory of its own for every test: copies of these tests run at
    // once (parallel ctest, builds of other trees), and a name fixed in
    // advance would have them write and decode each other's dumps.
    std::string dir = (std::filesystem::temp_directory_path() / "battsim_sigrok_XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr) << "cannot make a directory under " << dir;
    dir_ = dir;
    vcd_ = (std::filesystem::path(dir_) /
            (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".vcd"))
               .string();
  }
  void TearDown() override {
    if (dir_.empty()) return;
    if (HasFailure()) {
      std::printf("the dump is kept in %s\n", vcd_.c_str());
    } else {
      std::filesystem::remove_all(dir_);
    }
  }
  std::string dir_, vcd_;
};

TEST_F(SigrokDecodeTest, GaugePollsDecodeAsTheMonitorsResetsRomAndDataBytes) {
  Capture c = RunCaptured("at 30s end\n", vcd_);
  ASSERT_EQ(c.report.exit_code, 0);
  ASSERT_GT(c.log->one_wire.size(), 50u);
  EXPECT_EQ(DecodeOneWire(vcd_), c.log->one_wire);
}

TEST_F(SigrokDecodeTest, TheDischargeRecordsWriteAndCopyDecodeByteForByte) {
  Capture c = RunCaptured("battery soc 60%\nload 400\nat 12m end\n", vcd_);
  ASSERT_EQ(c.report.exit_code, 0);
  std::vector<std::string> decoded = DecodeOneWire(vcd_);
  EXPECT_EQ(decoded, c.log->one_wire);
  // Skip ROM, Write Data at 0x20 ... and Skip ROM, Copy Data 0x48 at the block.
  auto find = [&](std::vector<std::string> seq) {
    return std::search(decoded.begin(), decoded.end(), seq.begin(), seq.end()) != decoded.end();
  };
  EXPECT_TRUE(find({"reset+presence", "cc", "6c"}));
  EXPECT_TRUE(find({"reset+presence", "cc", "48"}));
}

TEST_F(SigrokDecodeTest, PackReadWriteAndStatusQueryDecodeAsTheFramesThePortShifted) {
  Capture c = RunCaptured(
      "pack type 1\npack status 0x11 0x22 0x03 0x44\n"
      "at 10s ioctl 0\n"
      "at 20s ioctl 13\nat 20s write 0xA5\nat 20s ioctl 13\nat 20s read\n"
      "at 30s end\n",
      vcd_);
  ASSERT_EQ(c.report.exit_code, 0);
  ASSERT_GE(c.log->mosi.size(), 20u);
  // Without the frame line every clocked frame decodes; with it, only those
  // the frame line selected (the status query holds it high).
  EXPECT_EQ(DecodeSpi(vcd_, false, "mosi-data"), c.log->mosi);
  EXPECT_EQ(DecodeSpi(vcd_, false, "miso-data"), c.log->miso);
  EXPECT_EQ(DecodeSpi(vcd_, true, "mosi-data"), c.log->selected_mosi);
  EXPECT_LT(c.log->selected_mosi.size(), c.log->mosi.size());
  // The first status query of a driver just loaded starts with seven idle
  // frames that bring the pack's controller in step.
  std::vector<std::string> status = {"00", "00", "00", "00", "00", "00", "00", "a1", "20",
                                     "20", "00", "00", "00", "00", "00", "00", "00"};
  EXPECT_TRUE(std::equal(status.begin(), status.end(), c.log->mosi.begin()));

  // The serial-memory commands by name, one for each selection that begins
  // with one (the decoder names the command again for every further byte of
  // some commands: repeats are one).
  auto name = [](const std::string& l) -> std::string {
    if (l.find("Write enable (WREN)") != std::string::npos || l == "06") return "WREN";
    if (l.find("Page program (PP)") != std::string::npos || l == "02") return "PP";
    if (l.find("Read data (READ)") != std::string::npos || l == "03") return "READ";
    return "";
  };
  auto add = [](std::vector<std::string>& v, const std::string& n) {
    if (!n.empty() && (v.empty() || v.back() != n)) v.push_back(n);
  };
  std::vector<std::string> commands, expected;
  for (const auto& l : Lines(Sigrok(vcd_) +
                             " -P spi:clk=ssp_sclk:mosi=ssp_txd:miso=ssp_rxd:cpol=0:cpha=1:cs=ssp_sfrm,spiflash"
                             " -A spiflash")) {
    if (l.find("Command: ") != std::string::npos) add(commands, name(l));
  }
  for (const auto& t : c.log->transactions) add(expected, name(t.front()));
  EXPECT_EQ(commands, expected);
  EXPECT_EQ(expected, (std::vector<std::string>{"WREN", "PP", "READ"}));
}

}  // namespace
}  // namespace battsim
