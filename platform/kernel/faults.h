// Failures a test can inject into the kernel's services.
#pragma once

#include <cstdint>
#include <map>
#include <set>

namespace vh {

enum class Service { VirtualAlloc, VirtualCopy, InterruptInitialize, CreateThread };

class Faults {
 public:
  // The nth call from now of `s` fails (1 = the next call).
  void fail_nth(Service s, int n) { countdown_[s] = n; }
  void fail_always(Service s, bool on = true) {
    if (on) always_.insert(s); else always_.erase(s);
  }
  // VirtualCopy to this kernel address (of a page) fails, every time.
  void fail_binding_to(uint32_t kernel_va) { unbindable_.insert(kernel_va & ~0xFFFu); }
  void allow_binding_to(uint32_t kernel_va) { unbindable_.erase(kernel_va & ~0xFFFu); }

  // Asked by the service at each call; counts the call down.
  bool should_fail(Service s) {
    if (always_.count(s)) return true;
    auto it = countdown_.find(s);
    if (it == countdown_.end()) return false;
    if (--it->second == 0) {
      countdown_.erase(it);
      return true;
    }
    return false;
  }
  bool binding_fails(uint32_t kernel_va) const {
    return unbindable_.count(kernel_va & ~0xFFFu) != 0;
  }

 private:
  std::map<Service, int> countdown_;
  std::set<Service> always_;
  std::set<uint32_t> unbindable_;
};

}  // namespace vh
