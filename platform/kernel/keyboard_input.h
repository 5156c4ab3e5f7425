// The system's keyboard input, as a low-level keyboard hook sees it: every
// key event injected with keybd_event, in order, with the virtual key, the
// scan code, the flags and the extra information exactly as given.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/kernel/clock.h"

namespace vh {

class KeyboardInput {
 public:
  struct KeyEvent {
    Nanos t;
    uint8_t virtual_key;
    uint8_t scan_code;
    uint32_t flags;
    uint32_t extra_info;
    bool operator==(const KeyEvent&) const = default;
  };
  void inject(const KeyEvent& e) { events_.push_back(e); }
  const std::vector<KeyEvent>& events() const { return events_; }

 private:
  std::vector<KeyEvent> events_;
};

}  // namespace vh
