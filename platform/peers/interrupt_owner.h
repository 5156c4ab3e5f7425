// The platform's driver that owns a system interrupt the battery driver only
// signals from software (21 for the option pack's control line, 28 for the
// wake signal): at its start it binds an event of its own to the interrupt
// with InterruptInitialize, then waits on it in rounds of a second, handling
// each release for a moment and acknowledging it with InterruptDone.
//
// Not modelled: what the owner does about its interrupt beyond counting it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/handheld.h"

namespace vh::peers {

class InterruptOwner {
 public:
  InterruptOwner(Handheld& hh, uint32_t sys_intr);

  uint32_t sys_intr() const { return state_->sys_intr; }
  bool bound() const { return state_->bound; }
  const std::vector<Nanos>& releases() const { return state_->releases; }
  size_t count() const { return state_->releases.size(); }
  void stop() { state_->stop = true; }
  bool ended() const { return state_->ended; }

 private:
  struct State {
    uint32_t sys_intr = 0;
    std::vector<Nanos> releases;
    bool bound = false;
    bool stop = false;
    bool ended = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vh::peers
