#include "sim/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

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

namespace {

// What a path names: the file itself where it exists (its device and inode,
// whatever the spelling or the links to it), else the place it would be made
// (the directory's device and inode, and the name in it).
struct Identity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // of a file yet to be made
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(const std::string& path) {
  if (path.empty()) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return Identity{true, st.st_dev, st.st_ino, {}};
  // Not there yet: the directory it would be made in. A dangling symbolic
  // link makes its target, so it is followed first.
  std::error_code ec;
  std::filesystem::path p(path);
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(p, ec); ++hops) {
    std::filesystem::path target = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  std::filesystem::path dir = p.parent_path();
  if (dir.empty()) dir = ".";
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  return Identity{false, st.st_dev, st.st_ino, p.filename().string()};
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  if (a == b && !a.empty()) return true;
  auto ia = identity_of(a), ib = identity_of(b);
  return ia && ib && *ia == *ib;
}

}  // namespace battsim
