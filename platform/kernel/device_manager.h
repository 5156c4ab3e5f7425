// The device manager's activation service. Filled in with the SD/MMC slot's
// work; until then ActivateDevice fails.
#pragma once

namespace vh {

class DeviceManager {
 public:
};

}  // namespace vh
