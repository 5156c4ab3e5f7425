// A burst of client programs at once: two to four threads, each a short
// program of one to four calls drawn from a seed (control codes with good and
// bad buffers, reads and writes of 0-2 bytes, SD power), started together and
// not waited for. Each program opens the device, calls and closes it, as any
// program on the handheld would.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "driver/os_services.h"

namespace vh {
class Handheld;
}

namespace battsim {

// A status query (control code 0 with a count) about to be made: returns
// what to call with its result, or an empty function.
using StatusQueryWatch =
    std::function<std::function<void(BOOL result, DWORD returned, const BYTE* out, DWORD out_size)>()>;

struct BurstThread {
  std::shared_ptr<bool> done;  // set when the program's last call has returned
  int calls = 0;
};

std::vector<BurstThread> start_client_burst(vh::Handheld& hh, uint64_t seed, StatusQueryWatch watch = {});

}  // namespace battsim
