// The device manager's activation service. ActivateDevice reads a driver key
// under HKEY_LOCAL_MACHINE ("Dll", "Prefix", "FSD", "Order", "Ioctl", "Index"),
// and loads the driver when the key names a library the platform has and that
// library's initialisation succeeds; the platform's libraries are stand-ins
// whose initialisation asks the hardware (the SD/MMC block driver wants a
// powered slot with a card in it). A loaded block driver whose "FSD" names a
// file system the platform has gets it mounted. Loading takes device time: the
// caller is blocked while the library loads, as on the system.
//
// Handles are never reused, so a handle of an unloaded device stays invalid.
//
// Not modelled: the stream interface of the loaded stand-ins (nothing opens
// "DSK1:" here), and reference counts that hold an unload until the last
// open handle closes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"

namespace vh {

class Registry;
class Scheduler;

class DeviceManager {
 public:
  // The platform's result codes that ActivateDevice and DeactivateDevice
  // leave as the caller's last error.
  static constexpr uint32_t kErrorFileNotFound = 2, kErrorInvalidHandle = 6,
                            kErrorOutOfMemory = 14, kErrorNotReady = 21,
                            kErrorGenFailure = 31, kErrorInvalidParameter = 87,
                            kErrorModNotFound = 126;

  struct Device {
    uint32_t handle = 0;
    std::u16string key;          // the driver key, relative to HKEY_LOCAL_MACHINE
    std::u16string dll;          // as the key names it
    std::u16string prefix;
    uint32_t index = 0;          // the device is prefix + index + ":"
    std::u16string file_system;  // the mounted file system, empty when none
    std::optional<uint32_t> order, ioctl;
    uint32_t client_info = 0;
    Nanos loaded_at = 0;
    std::u16string name() const;  // "DSK1:"
  };
  struct Record {  // one call of ActivateDevice or DeactivateDevice
    Nanos t;
    bool activate;
    std::u16string key;  // activations only
    uint32_t handle;     // the result of an activation, the argument of a deactivation
    bool ok;
    uint32_t error;      // the last error left on failure
  };

  // The platform's libraries: a block or stream driver's initialisation
  // returns whether its hardware is there; a file system needs nothing.
  void add_driver(const std::u16string& dll, std::function<bool()> init);
  void add_file_system(const std::u16string& dll);
  // How long a load and an unload hold the caller.
  Nanos load_time = millis(30);
  Nanos unload_time = millis(5);

  // --- Fault switches ---
  // The next `n` activations fail after their load time, as a library that
  // cannot be loaded for want of memory fails (the key is read, nothing is
  // loaded, the caller's last error is ERROR_OUTOFMEMORY).
  void fail_activations(int n) { failing_activations_ = n; }
  // While on, DeactivateDevice refuses every device: it stays loaded, and the
  // caller's last error is ERROR_GEN_FAILURE (a driver whose deinit cannot
  // let go of its device; the code is this model's choice).
  void refuse_unloads(bool on) { refuse_unloads_ = on; }

  // --- The services; `error` receives the last error on failure ---
  uint32_t activate(Scheduler& sched, const Registry& registry, const std::u16string& key,
                    uint32_t client_info, uint32_t* error);
  bool deactivate(Scheduler& sched, uint32_t handle, uint32_t* error);
  // The system lost its power: no driver is loaded any more.
  void lose_power() { loaded_.clear(); }

  // --- For tests and the simulator ---
  const std::map<uint32_t, Device>& loaded() const { return loaded_; }
  const Device* find(uint32_t handle) const;
  // Instances of `dll` loaded now, and successful loads of it so far.
  size_t loaded_count(const std::u16string& dll) const;
  uint64_t loads(const std::u16string& dll) const;
  uint64_t unloads(const std::u16string& dll) const;
  const std::vector<Record>& history() const { return history_; }

 private:
  uint32_t fail(Nanos t, const std::u16string& key, uint32_t code, uint32_t* error);

  std::map<std::u16string, std::function<bool()>> drivers_;  // by folded name
  std::map<std::u16string, bool> file_systems_;
  std::map<uint32_t, Device> loaded_;
  std::map<std::u16string, uint64_t> loads_, unloads_;
  std::vector<Record> history_;
  uint32_t next_handle_ = 0x00D50001;
  int failing_activations_ = 0;
  bool refuse_unloads_ = false;
};

}  // namespace vh
