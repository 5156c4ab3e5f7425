#include "platform/kernel/device_manager.h"

#include "platform/kernel/registry.h"
#include "platform/kernel/scheduler.h"
#include "platform/kernel/wide_text.h"

namespace vh {

namespace {
void hold(Scheduler& sched, Nanos d) {
  if (d > 0 && sched.on_sim_thread()) sched.sleep(d);
}
}  // namespace

std::u16string DeviceManager::Device::name() const {
  std::u16string n = prefix;
  for (char c : std::to_string(index)) n.push_back(static_cast<char16_t>(c));
  return n + u":";
}

void DeviceManager::add_driver(const std::u16string& dll, std::function<bool()> init) {
  drivers_[fold_case(dll)] = std::move(init);
}

void DeviceManager::add_file_system(const std::u16string& dll) { file_systems_[fold_case(dll)] = true; }

uint32_t DeviceManager::fail(Nanos t, const std::u16string& key, uint32_t code, uint32_t* error) {
  history_.push_back({t, true, key, 0, false, code});
  if (error != nullptr) *error = code;
  return 0;
}

uint32_t DeviceManager::activate(Scheduler& sched, const Registry& registry,
                                 const std::u16string& key, uint32_t client_info,
                                 uint32_t* error) {
  if (!registry.key_exists(key)) return fail(sched.now(), key, kErrorFileNotFound, error);
  auto dll = registry.string(key, u"Dll");
  auto prefix = registry.string(key, u"Prefix");
  if (!dll || dll->empty()) return fail(sched.now(), key, kErrorFileNotFound, error);
  // A stream device's name is a three-letter prefix and an index.
  if (!prefix || prefix->size() != 3) return fail(sched.now(), key, kErrorInvalidParameter, error);
  auto driver = drivers_.find(fold_case(*dll));
  hold(sched, load_time);
  if (driver == drivers_.end()) return fail(sched.now(), key, kErrorModNotFound, error);
  if (failing_activations_ > 0) {
    --failing_activations_;
    return fail(sched.now(), key, kErrorOutOfMemory, error);
  }
  if (!driver->second || !driver->second()) return fail(sched.now(), key, kErrorNotReady, error);

  Device d;
  d.handle = next_handle_++;
  d.key = key;
  d.dll = *dll;
  d.prefix = *prefix;
  d.order = registry.dword(key, u"Order");
  d.ioctl = registry.dword(key, u"Ioctl");
  d.client_info = client_info;
  d.loaded_at = sched.now();
  if (auto index = registry.dword(key, u"Index")) {
    d.index = *index;
  } else {
    for (d.index = 1;; ++d.index) {
      bool taken = false;
      for (const auto& [_, other] : loaded_) {
        taken = taken || (fold_case(other.prefix) == fold_case(d.prefix) && other.index == d.index);
      }
      if (!taken) break;
    }
  }
  if (auto fsd = registry.string(key, u"FSD"); fsd && file_systems_.count(fold_case(*fsd))) {
    d.file_system = *fsd;
  }
  ++loads_[fold_case(d.dll)];
  history_.push_back({sched.now(), true, key, d.handle, true, 0});
  uint32_t h = d.handle;
  loaded_[h] = std::move(d);
  return h;
}

bool DeviceManager::deactivate(Scheduler& sched, uint32_t handle, uint32_t* error) {
  auto it = loaded_.find(handle);
  if (it == loaded_.end()) {
    history_.push_back({sched.now(), false, {}, handle, false, kErrorInvalidHandle});
    if (error != nullptr) *error = kErrorInvalidHandle;
    return false;
  }
  if (refuse_unloads_) {
    history_.push_back({sched.now(), false, {}, handle, false, kErrorGenFailure});
    if (error != nullptr) *error = kErrorGenFailure;
    hold(sched, unload_time);
    return false;
  }
  ++unloads_[fold_case(it->second.dll)];
  loaded_.erase(it);  // gone at once: nobody can open it while it unloads
  history_.push_back({sched.now(), false, {}, handle, true, 0});
  hold(sched, unload_time);
  return true;
}

const DeviceManager::Device* DeviceManager::find(uint32_t handle) const {
  auto it = loaded_.find(handle);
  return it == loaded_.end() ? nullptr : &it->second;
}

size_t DeviceManager::loaded_count(const std::u16string& dll) const {
  size_t n = 0;
  for (const auto& [_, d] : loaded_) n += fold_case(d.dll) == fold_case(dll) ? 1 : 0;
  return n;
}

uint64_t DeviceManager::loads(const std::u16string& dll) const {
  auto it = loads_.find(fold_case(dll));
  return it == loads_.end() ? 0 : it->second;
}

uint64_t DeviceManager::unloads(const std::u16string& dll) const {
  auto it = unloads_.find(fold_case(dll));
  return it == unloads_.end() ? 0 : it->second;
}

}  // namespace vh
