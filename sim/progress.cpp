#include "sim/progress.h"

#include <unistd.h>

#include "sim/duration.h"

namespace battsim {

namespace {
constexpr double kRedrawSeconds = 0.25;
}  // namespace

Progress::Progress(FILE* out, bool enabled, double after_seconds)
    : out_(out),
      on_(enabled && isatty(fileno(out)) != 0),
      after_seconds_(after_seconds),
      start_(Clock::now()),
      last_(start_ - std::chrono::seconds(1)) {}

Progress::~Progress() { finish(); }

bool Progress::due(double& wall) {
  if (!on_) return false;
  auto now = Clock::now();
  wall = std::chrono::duration<double>(now - start_).count();
  if (wall < after_seconds_ || std::chrono::duration<double>(now - last_).count() < kRedrawSeconds) return false;
  last_ = now;
  return true;
}

void Progress::update_items(uint64_t done, uint64_t total, const char* what) {
  double wall = 0;
  if (!due(wall)) return;
  double rate = static_cast<double>(done) / wall;
  std::fprintf(out_, "\r\033[K  %llu of %llu %s", static_cast<unsigned long long>(done),
               static_cast<unsigned long long>(total), what);
  if (total > 0) std::fprintf(out_, " (%.0f%%)", 100.0 * static_cast<double>(done) / static_cast<double>(total));
  std::fprintf(out_, ", %.1f a second", rate);
  if (rate > 0 && total > done) std::fprintf(out_, ", about %.0f s left", static_cast<double>(total - done) / rate);
  std::fflush(out_);
  shown_ = true;
}

void Progress::update(vh::Nanos done, vh::Nanos total) {
  double wall = 0;
  if (!due(wall)) return;
  double speed = vh::to_seconds(done) / wall;
  // Whole minutes over hours, whole seconds below.
  const vh::Nanos unit = total >= vh::hours(1) ? vh::minutes(1) : vh::seconds(1);
  std::fprintf(out_, "\r\033[K  %s of %s", format_duration(done / unit * unit).c_str(),
               format_duration(total / unit * unit).c_str());
  if (total > 0) std::fprintf(out_, " (%.0f%%)", 100.0 * static_cast<double>(done) / static_cast<double>(total));
  std::fprintf(out_, ", %.0f device s per s", speed);
  if (speed > 0 && total > done) std::fprintf(out_, ", about %.0f s left", vh::to_seconds(total - done) / speed);
  std::fflush(out_);
  shown_ = true;
}

void Progress::finish() {
  if (!shown_) return;
  std::fprintf(out_, "\r\033[K");
  std::fflush(out_);
  shown_ = false;
}

}  // namespace battsim
