/*
 * Turns a seed into driver calls made by several threads of the virtual kernel. start_client_burst
 * fixes the number of calls and one draw per call before it spawns a thread, and make_call later
 * expands a draw into a complete open, call and close. What is called therefore depends on the
 * seed alone, however the scheduler interleaves the threads.
 */
#include "sim/client_burst.h"

#include <string>

#include "driver/battmgr.h"
#include "platform/handheld.h"
#include "sim/fuzz/rng.h"

namespace battsim {

namespace {

void make_call(uint64_t draw, const StatusQueryWatch& watch) {
  fuzz::Rng call(draw);
  DWORD handle = SPI_Open(1, 0, 0);
  // The range includes both ends, so control codes, with two of the five values, come up twice as
  // often as a read, a write or a power switch.
  switch (call.between(0, 4)) {
    case 0:
    case 1: {
      static const DWORD kCodes[] = {0, 1, 4, 5, 7, 10, 12, 13, 14, 15, 200, 0xFFFFFFFFu};
      DWORD code = call.pick(kCodes);
      static const DWORD kInSizes[] = {0, 1, 4};
      static const DWORD kOutSizes[] = {0, 1, 3, 4, 8};
      DWORD in_size = call.pick(kInSizes), out_size = call.pick(kOutSizes);
      std::vector<BYTE> in(in_size, static_cast<BYTE>(call.between(0, 255))), out(out_size);
      DWORD returned = 0;
      bool with_count = call.chance(0.7);
      // The watch runs before the call so that it can note the state the result is later held to;
      // an empty watch or an empty answer skips the check.
      auto after = code == 0 && with_count && watch ? watch() : nullptr;
      BOOL result = SPI_IOControl(handle, code, in.empty() ? nullptr : in.data(), in_size,
                                  out.empty() ? nullptr : out.data(), out_size, with_count ? &returned : nullptr);
      if (after) after(result, returned, out.data(), out_size);
      break;
    }
    case 2: {
      std::vector<BYTE> buf(static_cast<size_t>(call.between(0, 2)));
      SPI_Read(handle, buf.empty() ? nullptr : buf.data(), static_cast<DWORD>(buf.size()));
      break;
    }
    case 3: {
      std::vector<BYTE> buf(static_cast<size_t>(call.between(0, 2)), static_cast<BYTE>(call.between(0, 255)));
      SPI_Write(handle, buf.empty() ? nullptr : buf.data(), static_cast<DWORD>(buf.size()));
      break;
    }
    default: SetSDMMCPower(call.chance(0.5) ? 1 : 0); break;
  }
  SPI_Close(handle);
}

}  // namespace

std::vector<BurstThread> start_client_burst(vh::Handheld& hh, uint64_t seed, StatusQueryWatch watch) {
  fuzz::Rng r(seed);
  std::vector<BurstThread> out;
  int threads = static_cast<int>(r.between(2, 4));
  for (int t = 0; t < threads; ++t) {
    int calls = static_cast<int>(r.between(1, 4));
    std::vector<uint64_t> program;
    for (int i = 0; i < calls; ++i) program.push_back(r.next());
    // The thread and the returned BurstThread share this flag, so either may go away first.
    auto done = std::make_shared<bool>(false);
    out.push_back({done, calls});
    hh.kernel().sched.spawn("client", [program, done, watch] {
      for (uint64_t p : program) make_call(p, watch);
      *done = true;
    });
  }
  return out;
}

}  // namespace battsim
