// The progress line shows on a terminal only, and is erased at the end.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/progress.h"

namespace battsim {
namespace {

// What was written to the far end, without waiting for more.
std::string drain(int fd) {
  std::string out;
  char buf[512];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

TEST(ProgressTest, ShowsOnATerminalOnly) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal here";
  fcntl(master, F_SETFL, O_NONBLOCK);
  FILE* terminal = std::fopen(ptsname(master), "w");
  ASSERT_NE(terminal, nullptr);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  FILE* piped = fdopen(pipe_fds[1], "w");

  struct Case {
    FILE* out;
    int far_end;
    bool enabled;
    bool shows;
  } cases[] = {
      {terminal, master, true, true},
      {terminal, master, false, false},  // --quiet
      {piped, pipe_fds[0], true, false},  // not a terminal
  };
  for (const auto& c : cases) {
    {
      Progress p(c.out, c.enabled, 0.0);
      p.update(vh::hours(36), vh::hours(72));
      std::fflush(c.out);
      std::string shown = drain(c.far_end);
      if (c.shows) {
        EXPECT_NE(shown.find("1d12h of 3d (50%)"), std::string::npos) << shown;
        EXPECT_NE(shown.find("s left"), std::string::npos) << shown;
      } else {
        EXPECT_EQ(shown, "");
      }
    }
    // Erased when done, so the summary starts on a clean line.
    std::fflush(c.out);
    std::string after = drain(c.far_end);
    EXPECT_EQ(after, c.shows ? "\r\033[K" : "");
    // Work in items (sweep points, fuzz schedules) the same way.
    {
      Progress p(c.out, c.enabled, 0.0);
      p.update_items(12, 64, "points");
      std::fflush(c.out);
      std::string shown = drain(c.far_end);
      if (c.shows) {
        EXPECT_NE(shown.find("12 of 64 points (19%)"), std::string::npos) << shown;
        EXPECT_NE(shown.find("a second"), std::string::npos) << shown;
      } else {
        EXPECT_EQ(shown, "");
      }
    }
    std::fflush(c.out);
    EXPECT_EQ(drain(c.far_end), c.shows ? "\r\033[K" : "");
  }
  std::fclose(terminal);
  std::fclose(piped);
  close(pipe_fds[0]);
  close(master);
}

}  // namespace
}  // namespace battsim
