#include "sim/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace battsim {

namespace {

void strip_bom(std::string& text) {
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
}

// Reads to the end or past the limit, whichever comes first.
bool read_bounded(int fd, InputText& in) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      in.error = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    if (in.text.size() + static_cast<size_t>(n) > kMaxScenarioBytes) {
      in.error = "larger than 16 MiB";
      return false;
    }
    in.text.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

InputText read_scenario_input(const std::string& path) {
  InputText in;
  if (path == "-") {
    in.ok = read_bounded(STDIN_FILENO, in);
    if (in.ok) strip_bom(in.text);
    return in;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    in.error = std::strerror(errno);
    return in;
  }
  if (S_ISDIR(st.st_mode)) {
    in.error = "is a directory";
    return in;
  }
  if (!S_ISREG(st.st_mode)) {
    in.error = "not a regular file";
    return in;
  }
  if (static_cast<unsigned long long>(st.st_size) > kMaxScenarioBytes) {
    in.error = "larger than 16 MiB";
    return in;
  }
  // Non-blocking, so that a file swapped for a FIFO after the check cannot
  // hold the open; the type is checked once more on what was opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    in.error = std::strerror(errno);
    return in;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    in.error = "not a regular file";
    ::close(fd);
    return in;
  }
  in.ok = read_bounded(fd, in);
  ::close(fd);
  if (in.ok) strip_bom(in.text);
  else in.text.clear();
  return in;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace battsim
