// What battsim accepts as a scenario: a regular file of at most 16 MiB (or
// standard input); every other kind of path is refused at once, with the
// reason, before a byte is read. Garbage gives a bounded list of errors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "sim/input_file.h"
#include "sim/parser.h"

namespace battsim {
namespace {

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/battsim_input_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const auto& p : made_) std::remove(p.c_str());
    rmdir((dir_ + "/a_directory").c_str());
    rmdir(dir_.c_str());
  }
  std::string path(const std::string& name) {
    made_.push_back(dir_ + "/" + name);
    return made_.back();
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string p = path(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string dir_;
  std::vector<std::string> made_;
};

TEST_F(InputTest, RefusesWhatIsNotASmallRegularFile) {
  std::string directory = dir_ + "/a_directory";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  // A FIFO nobody writes to: opening it for reading would wait for ever.
  std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Just over 16 MiB, without writing 16 MiB: a sparse file.
  std::string big = path("big.scn");
  {
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxScenarioBytes) + 1), 0);
    close(fd);
  }
  std::string unreadable = write("unreadable.scn", "at 1s end\n");
  chmod(unreadable.c_str(), 0);
  bool root = geteuid() == 0;  // root reads a file whatever its mode

  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {directory, "is a directory"},
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {"/dev/null", "not a regular file"},
      {big, "larger than 16 MiB"},
      {dir_ + "/no_such.scn", "No such file or directory"},
      {unreadable, root ? "" : "Permission denied"},
  };
  for (const auto& c : cases) {
    if (c.reason.empty()) continue;
    InputText in = read_scenario_input(c.path);
    EXPECT_FALSE(in.ok) << c.path;
    EXPECT_EQ(in.error, c.reason) << c.path;
    EXPECT_TRUE(in.text.empty()) << c.path;
  }
}

TEST_F(InputTest, ReadsARegularFileAndSkipsAByteOrderMark) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"at 1s end\n", "at 1s end\n"},
      {"\xEF\xBB\xBF" "at 1s end\n", "at 1s end\n"},
      {"", ""},
      {std::string(kMaxScenarioBytes, '#'), std::string(kMaxScenarioBytes, '#')},
  };
  int i = 0;
  for (const auto& c : cases) {
    InputText in = read_scenario_input(write("ok" + std::to_string(i++) + ".scn", c.text));
    ASSERT_TRUE(in.ok) << in.error;
    EXPECT_EQ(in.text, c.expected);
  }
  // The parser skips it too, for text that does not come from a file.
  auto parsed = parse_scenario("\xEF\xBB\xBF" "at 1s end\n", "bom.scn");
  EXPECT_TRUE(parsed.ok());
}

TEST(GarbageTest, ErrorsAreBoundedAndLongWordsCut) {
  // A line of bytes, many times over: one error a line, and the reading
  // stops at the last error kept, so that sixteen megabytes of them are
  // refused as fast as a thousand.
  std::string garbage;
  for (int i = 0; i < 3000; ++i) garbage += "\x01\xFE garbage " + std::to_string(i) + "\n";
  auto parsed = parse_scenario(garbage, "g.scn");
  EXPECT_EQ(parsed.errors.size(), kMaxKeptErrors);
  EXPECT_EQ(parsed.error_count(), kMaxKeptErrors);
  EXPECT_TRUE(parsed.errors_stopped_reading);
  EXPECT_EQ(parsed.errors.back().line, static_cast<int>(kMaxKeptErrors));
  EXPECT_FALSE(parsed.ok());
  // Fewer errors are all read.
  auto few = parse_scenario(garbage.substr(0, garbage.find("\x01\xFE garbage 10\n")), "g.scn");
  EXPECT_EQ(few.error_count(), 10u);
  EXPECT_FALSE(few.errors_stopped_reading);
  EXPECT_NE(parsed.errors[0].message.find("\\x01\\xFE"), std::string::npos) << parsed.errors[0].message;

  // A megabyte word is quoted by its first 40 characters.
  std::string word(1 << 20, 'w');
  for (const std::string& text : {word + "\n", "at 1s " + word + "\n", "at 1s expect " + word + " == 1\n"}) {
    auto r = parse_scenario(text, "w.scn");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_LT(r.errors[0].message.size(), 160u) << r.errors[0].message.substr(0, 200);
    EXPECT_NE(r.errors[0].message.find("'" + std::string(40, 'w') + "...'"), std::string::npos);
  }
}

}  // namespace
}  // namespace battsim
