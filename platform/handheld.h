// The virtual handheld: one object that owns the kernel, the hardware and the
// world, and the only API that tests and the simulator use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/hw/bus.h"
#include "platform/hw/cpn_gpio.h"
#include "platform/hw/cpn_interrupts.h"
#include "platform/hw/pxa_gpio.h"
#include "platform/hw/pxa_os_timer.h"
#include "platform/hw/register_block.h"
#include "platform/hw/shared_page.h"
#include "platform/kernel/kernel.h"

namespace vh {

struct WorldConfig {
  Nanos api16_ready = seconds(3);  // the notification-LED service
  Nanos api17_ready = seconds(5);  // device activation
};

class Handheld {
 public:
  // Kernel addresses of the blocks the platform decodes.
  static constexpr uint32_t kGpioVa = 0xB4E00000, kSspVa = 0xB5000000, kOstVa = 0xB4A00000,
                            kIntcVa = 0xB4D00000, kCpnIntVa = 0xA6030000, kCpnPllVa = 0xA6050000,
                            kCpnGpioVa = 0xA60C0000, kCpnStatusVa = 0xA60D0000;
  static constexpr uint32_t kBatterySysIntr = 36;

  explicit Handheld(WorldConfig config = {});
  ~Handheld();
  Handheld(const Handheld&) = delete;
  Handheld& operator=(const Handheld&) = delete;

  Kernel& kernel() { return kernel_; }
  Bus& bus() { return bus_; }
  Nanos now() const { return kernel_.now(); }

  // --- The hardware, for the world and for tests ---
  PxaGpio& gpio() { return gpio_; }
  PxaOsTimer& os_timer() { return ost_; }
  RegisterBlock& interrupt_controller() { return intc_; }
  RegisterBlock& ssp() { return ssp_; }
  CpnInterrupts& cpn_interrupts() { return cpn_int_; }
  RegisterBlock& cpn_clock() { return cpn_pll_; }
  CpnGpio& cpn_gpio() { return cpn_gpio_; }
  RegisterBlock& cpn_status() { return cpn_status_; }
  SharedPage& page() { return page_; }

  // --- The driver ---
  // Loads the library with its load-time state and lets the device manager
  // call SPI_Init; true when it returned a device context.
  bool load_driver();
  // Stops the monitor thread and releases what the driver holds.
  void unload_driver();
  bool driver_loaded() const { return loaded_; }

  // --- Running ---
  void run_for(Nanos d) { run_to(now() + d); }
  void run_to(Nanos t);
  // Runs until `condition` holds at a scheduling point, at most `limit`;
  // returns whether it held.
  bool run_until(const std::function<bool()>& condition, Nanos limit);
  // Runs `fn` on a fresh client thread, letting the simulation run until it
  // returns; throws when it has not returned within `limit` of device time.
  template <typename F>
  auto call(F fn, Nanos limit = seconds(600)) -> decltype(fn());
  // Called at every scheduling point (after each wait, thread end or world
  // event), for observers such as the simulator's expectations.
  std::vector<std::function<void()>> observers;

  // --- The shared page ---
  uint32_t page_field(uint32_t offset, int width) const { return page_.get(offset, width); }
  int32_t page_int32(uint32_t offset) const { return static_cast<int32_t>(page_.get(offset, 4)); }
  uint8_t page_byte(uint32_t offset) const { return static_cast<uint8_t>(page_.get(offset, 1)); }
  void set_page_field(uint32_t offset, int width, uint32_t value) { page_.put(offset, width, value); }

  // --- monitor: suspend, resume and the power manager (platform/kernel/power_manager.h) ---
  // The power button: suspends when awake, wakes when suspended.
  void press_power_button() { kernel_.power.press_power_button(); }
  // What keybd_event(VK_OFF, 0, KEYEVENTF_SILENT, 0) asks for.
  void request_suspend() { kernel_.power.request_suspend(); }
  bool suspended() const { return kernel_.power.suspended(); }
  uint64_t suspend_count() const { return kernel_.power.suspend_count(); }
  PowerManager& power() { return kernel_.power; }
  // While on, external power plugged in (the AC-present input rising) wakes
  // the system; off at power-on.
  void enable_wake_on_external_power(bool on) { kernel_.power.enable_wake(WakeSource::ExternalPower, on); }
  // A wake source of the world fires; true when it starts a resume. A change
  // of the AC-present input is also noticed by itself at the next scheduling
  // point or run.
  bool signal_wake(WakeSource source) { return kernel_.power.wake(source); }

 private:
  void on_schedule_point();
  // monitor: the driver's power entry points, and the wake inputs.
  void attach_power_entries(uint32_t device_context);
  void wake_for_unload();
  void watch_wake_inputs();
  void run_client(std::function<void()> body, Nanos limit);

  Kernel kernel_;
  Bus bus_{kernel_};
  PxaGpio gpio_;
  PxaOsTimer ost_{kernel_.sched};
  RegisterBlock intc_{"pxa-intc", 0x20};
  RegisterBlock ssp_{"pxa-ssp", 0x80};
  CpnInterrupts cpn_int_{kernel_.interrupts};
  RegisterBlock cpn_pll_{"cpn-clock", 0x10};
  CpnGpio cpn_gpio_{cpn_int_};
  RegisterBlock cpn_status_{"cpn-status", 0x80};
  SharedPage page_;
  bool loaded_ = false;
  bool ac_seen_ = false;  // monitor: the AC-present input at the last look
  std::function<bool()> stop_condition_;
};

template <typename F>
auto Handheld::call(F fn, Nanos limit) -> decltype(fn()) {
  using R = decltype(fn());
  if constexpr (std::is_void_v<R>) {
    run_client([&] { fn(); }, limit);
  } else {
    std::optional<R> result;
    run_client([&] { result = fn(); }, limit);
    return *result;
  }
}

}  // namespace vh
