// System interrupts: an interrupt bound to an event sets it once when raised
// and stays disabled until the driver calls InterruptDone; a raise while it
// is disabled is remembered and delivered at the InterruptDone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/kernel/objects.h"

namespace vh {

class Interrupts {
 public:
  explicit Interrupts(Objects& objects) : objects_(objects) {}

  // InterruptInitialize: the kernel hands the caller's data block to the
  // OAL's enable routine for the interrupt, which reads `size` bytes of it.
  // A size without a block is refused: the OAL would read through a null
  // pointer.
  bool initialize(uint32_t id, Handle event, const void* data = nullptr, uint32_t size = 0);
  void done(uint32_t id);
  void disable(uint32_t id);
  // SetInterruptEvent: sets the bound event from software.
  bool set_event(uint32_t id);
  // Bind an event that another component of the platform owns (interrupts
  // 18, 21 and 28 belong to other drivers).
  void bind_platform_event(uint32_t id, Handle event);

  // The hardware side: the platform's interrupt routing raises an interrupt.
  void raise(uint32_t id);

  // The platform's interrupt layer, told of every InterruptDone before the
  // interrupt is enabled again (it unmasks the interrupt's source there).
  std::function<void(uint32_t id)> on_done;

  bool bound(uint32_t id) const;
  bool enabled(uint32_t id) const;
  uint64_t done_count(uint32_t id) const;
  uint64_t raise_count(uint32_t id) const;
  uint64_t software_sets(uint32_t id) const;
  // The data block the OAL was given when the interrupt was last initialised.
  std::vector<uint8_t> enable_data(uint32_t id) const;

 private:
  struct Line {
    Handle event = 0;
    bool bound = false;
    bool enabled = false;
    bool pending = false;
    uint64_t dones = 0;
    uint64_t raises = 0;
    uint64_t software_sets = 0;
    std::vector<uint8_t> enable_data;
  };
  Line* line(uint32_t id);
  const Line* line(uint32_t id) const;

  Objects& objects_;
  std::map<uint32_t, Line> lines_;
};

}  // namespace vh
