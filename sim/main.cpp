// battsim: runs the battery driver on the virtual handheld and says what
// happened.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/handheld.h"
#include "platform/page_fields.h"
#include "sim/duration.h"

namespace {

void print_usage(FILE* out) {
  std::fprintf(out,
               "usage: battsim --for DURATION\n"
               "       battsim --help\n"
               "Runs the battery driver on the virtual handheld for DURATION of device time\n"
               "(250ms, 90s, 15m, 2h, 1d, 1h30m; a bare number is seconds) and prints the\n"
               "shared page's fields, the device time, the wall time and the speed.\n");
}

int run_for(vh::Nanos duration) {
  auto wall_start = std::chrono::steady_clock::now();
  vh::Handheld hh;
  if (!hh.load_driver()) {
    std::fprintf(stderr, "battsim: SPI_Init failed\n");
    return 1;
  }
  hh.run_for(duration);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  std::printf("Shared battery page after %s of device time:\n", std::to_string(vh::to_seconds(hh.now())).c_str());
  for (const auto& f : vh::kPageFields) {
    uint32_t raw = hh.page_field(f.offset, f.width);
    long long shown = f.width == 1 ? static_cast<long long>(raw) : static_cast<long long>(static_cast<int32_t>(raw));
    std::printf("  %-28s %12lld   %.*s\n", std::string(f.name).c_str(), shown,
                static_cast<int>(f.description.size()), f.description.data());
  }
  double device = vh::to_seconds(hh.now());
  std::printf("device time  %.3f s\nwall time    %.3f s\nspeed        %.0f device s per wall s\n",
              device, wall, wall > 0 ? device / wall : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    print_usage(stdout);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--for") == 0) {
    auto d = battsim::parse_duration(argv[2]);
    if (!d) {
      std::fprintf(stderr, "battsim: bad duration '%s'\n", argv[2]);
      return 2;
    }
    return run_for(*d);
  }
  print_usage(stderr);
  return 2;
}
