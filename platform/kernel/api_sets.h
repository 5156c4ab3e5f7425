// API sets of the system that become ready at set times after boot
// (16: the notification-LED service, 17: the device manager's activation).
#pragma once

#include <cstdint>
#include <map>

#include "platform/kernel/clock.h"

namespace vh {

class ApiSets {
 public:
  void ready_at(uint32_t api_set, Nanos t) { ready_at_[api_set] = t; }
  void never_ready(uint32_t api_set) { ready_at_.erase(api_set); }
  bool is_ready(uint32_t api_set, Nanos now) const {
    auto it = ready_at_.find(api_set);
    return it != ready_at_.end() && now >= it->second;
  }

 private:
  std::map<uint32_t, Nanos> ready_at_;
};

}  // namespace vh
