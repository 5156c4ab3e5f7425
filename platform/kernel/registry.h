// The registry, in memory. Filled in with the SD/MMC slot's work; until then
// every call fails with ERROR_NOT_SUPPORTED.
#pragma once

namespace vh {

class Registry {
 public:
};

}  // namespace vh
