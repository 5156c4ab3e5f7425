// The power manager: suspends the system on the power-off key. Filled in with
// the suspend and resume work.
#pragma once

namespace vh {

class PowerManager {
 public:
};

}  // namespace vh
