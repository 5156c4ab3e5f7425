#include "platform/handheld.h"

#include <algorithm>
#include <cmath>

#include "driver/battmgr.h"
#include "driver/driver_state.h"
#include "platform/peers/sd_card_drivers.h"

namespace vh {

Handheld::Handheld(WorldConfig config) : config_(config) {
  if (config.loader_priority < 0 || config.loader_priority > 7) {
    throw std::invalid_argument("the loader thread's level is 0 (highest) to 7 (lowest)");
  }
  bus_.map(kGpioVa, PxaGpio::kSize, gpio_);
  bus_.map(kSspVa, PxaSsp::kSize, ssp_);
  ssp_.connect(&pack_);  // option pack: the pack's connector is wired to the SSP port
  // The processor's sleep resets the port; the power-off code restores only
  // the GPIO and interrupt-controller registers.
  kernel_.power.on_power_state.push_back([this](bool suspended) {
    if (suspended) ssp_.reset();
  });
  bus_.map(kOstVa, PxaOsTimer::kSize, ost_);
  bus_.map(kIntcVa, intc_.size(), intc_);
  // GPIO 0's latched edge is the power-button driver's interrupt; the
  // platform's interrupt layer unmasks it again at its InterruptDone.
  intc_.connect(PxaIntc::kGpio0Source, [this] { return gpio_.edge_detected(kPowerButtonGpio); },
                kPowerButtonSysIntr);
  gpio_.on_edge = [this](int pin) {
    if (pin == kPowerButtonGpio) intc_.source_changed(PxaIntc::kGpio0Source);
  };
  kernel_.interrupts.on_done = [this](uint32_t id) { intc_.interrupt_done(id); };
  bus_.map(kCpnIntVa, CpnInterrupts::kSize, cpn_int_);
  bus_.map(kCpnPllVa, cpn_pll_.size(), cpn_pll_);
  bus_.map(kCpnGpioVa, CpnGpio::kSize, cpn_gpio_);
  bus_.map(kCpnStatusVa, cpn_status_.size(), cpn_status_);
  bus_.map(SharedPage::kKernelVa, SharedPage::kSize, page_);
  // Gauge: the 1-Wire master's line (companion source 7) is polled by the
  // battery driver and routed to no system interrupt.
  bus_.map(OneWireMaster::kKernelVa, OneWireMaster::kSize, one_wire_);
  one_wire_.attach(monitor_);
  monitor_.set_serial(config.battery_serial);
  ssp_.set_frames_complete_at_store(config.ssp_frames_complete_at_store);
  random_.reseed(config.seed);
  power_up_page();
  publish_platform_page_fields(0, 0);
  monitor_.set_random_source(&random_);
  if (config.adc_ideal) monitor_.set_converters(Ds2760::Converters::ideal());
  // sd: the slot's power follows GPIO 60; the block driver's load probes the
  // card through the controller (platform/peers/sd_card_drivers.h).
  bus_.map(SdSlot::kKernelVa, SdSlot::kSize, sd_slot_);
  sd_slot_.set_clock([this] { return (cpn_pll_.peek(kCpnClockEnable) & kCpnSdClockBit) != 0; });
  gpio_.on_level_change.push_back([this](int pin, bool level) {
    if (pin == SdSlot::kPowerGpio) sd_slot_.set_power(level);
  });
  peers::install_sd_card_drivers(kernel_.devices, sd_slot_);
  // The platform's interrupt handler sends the companion GPIO block's source
  // (external power, card detect) to the battery driver's interrupt.
  cpn_int_.route(CpnGpio::kInterruptSource, kBatterySysIntr);
  set_up_platform_lines();
  // Charge: asleep, the system draws only its sleep current.
  kernel_.power.on_power_state.push_back([this](bool suspended) { charger_.set_asleep(suspended); });
  kernel_.api_sets.ready_at(16, config.api16_ready);
  kernel_.api_sets.ready_at(17, config.api17_ready);
  kernel_.sched.on_schedule_point = [this] { on_schedule_point(); };
  kernel_.sched.on_device_point = {[](void* self) { static_cast<Handheld*>(self)->on_device_point(); }, this};
  if (config.preempt_seed) kernel_.sched.enable_preemption(*config.preempt_seed);
  kernel_.sched.set_stack_word(config.stack_word);
  kernel_.power.on_power_state.push_back([this](bool suspended) {
    if (suspended) ac_seen_ = cpn_gpio_.input(CpnGpio::kData, CpnGpio::kAcPresentBit);
  });
  // Power: every change of the cell may bring the brown-out nearer.
  cell_.on_change.push_back([this] { watch_brownout(); });
}

Handheld::~Handheld() {
  try {
    if (loaded_) unload_driver();
  } catch (...) {
    // A driver that cannot be stopped is ended with the kernel below.
  }
  kernel_.sched.on_schedule_point = nullptr;
  kernel_.sched.on_device_point = {};
  kernel_.sched.shutdown();
}

namespace {
// Out of line: most runs have no observer, and a loop kept inline would make
// every point save registers for it.
[[gnu::noinline]] void notify(std::vector<std::function<void()>>& observers) {
  for (auto& f : observers) f();
}
}  // namespace

// Inlined into both kinds of point: a device point comes once a 1-Wire byte.
[[gnu::always_inline]] inline void Handheld::observe_point(bool made_by_thread_or_world) {
  watch_wake_inputs();
  if (off_) watch_power_inputs();
  if (!observers.empty()) notify(observers);
  if (made_by_thread_or_world && !thread_observers.empty()) notify(thread_observers);
  if (stop_condition_ && stop_condition_()) kernel_.sched.request_stop();
}

void Handheld::on_schedule_point() { observe_point(true); }

// A device's own completion changes what a device reports, so the observers
// of every point and a stop condition look; the wake and power inputs are
// watched at every point alike. It comes once a 1-Wire byte, most often with
// the system running, on power, with none of them: then the AC input is only
// noted, as watch_wake_inputs() would (an edge wakes only a suspended system).
void Handheld::on_device_point() {
  if (off_ || kernel_.power.suspended() || !observers.empty() || stop_condition_) [[unlikely]] {
    return observe_device_point();
  }
  ac_seen_ = cpn_gpio_.input(CpnGpio::kData, CpnGpio::kAcPresentBit);
}

// Out of line, so that the usual device point saves no registers for it.
void Handheld::observe_device_point() { observe_point(false); }

void Handheld::run_to(Nanos t) {
  watch_wake_inputs();
  boot_if_due();
  while (t > now()) {
    kernel_.sched.run_until(t);
    if (!boot_if_due()) break;
  }
}

bool Handheld::run_until(const std::function<bool()>& condition, Nanos limit) {
  watch_wake_inputs();
  boot_if_due();
  if (condition()) return true;
  Nanos end = now() + limit;
  stop_condition_ = condition;
  while (now() < end && !condition()) {
    kernel_.sched.run_until(end);
    boot_if_due();
  }
  stop_condition_ = nullptr;
  return condition();
}

void Handheld::run_client(std::function<void()> body, Nanos limit, int level) {
  // Power: without it nothing runs, a client call neither.
  if (off_) throw std::runtime_error("the handheld has no power: a client call cannot run");
  auto done = std::make_shared<bool>(false);
  SimThread* t = kernel_.sched.spawn("client", [body = std::move(body), done] {
    body();
    *done = true;
  });
  t->priority = level;
  if (!run_until([this, done] { return *done || off_; }, limit)) {
    pending_.push_back(done);
    throw ClientCallTimeout(std::string("a client call did not return within ") +
                            std::to_string(limit / kNanosPerSecond) + " s of device time" +
                            (suspended() ? " (the system is suspended)" : ""));
  }
  if (!*done) throw std::runtime_error("the handheld lost its power during a client call");
}

size_t Handheld::pending_calls() const {
  size_t n = 0;
  for (const auto& done : pending_) n += *done ? 0 : 1;
  return n;
}

// --- Gauge ---

void Handheld::set_load_ma(double ma) {
  load_ma_ = ma;
  charger_.set_load_ma(ma);  // the charger's power path decides who supplies it
}

void Handheld::set_battery_soc(double percent, bool also_set_acr) {
  cell_.set_soc_percent(percent);
  if (also_set_acr) monitor_.set_acr_mah(cell_.charge_mah());
}

// --- Charge ---

void Handheld::set_pack_type(int type) {
  if (type < 0 || type > 0xFF) throw std::invalid_argument("option-pack type is a byte, 0-255");
  if (off_) pack_type_at_loss_ = static_cast<uint32_t>(type);
  else page_.put(kPageOptionPackType, 1, static_cast<uint32_t>(type));
}

void Handheld::set_pack_power(bool on) {
  if (off_) pack_power_at_loss_ = on ? 1u : 0u;
  else page_.put(kPagePackPowerOnline, 4, on ? 1u : 0u);
  charger_.set_pack_power(on);
}

bool Handheld::load_driver() {
  if (loaded_) throw std::logic_error("the driver is loaded already");
  ResetDriverStateForLoad();
  // peers: a library whose entry point refuses the process attach is not
  // loaded, and its SPI_Init is never called.
  device_context_ = 0;
  if (!SPI_DllEntry(nullptr, kDllProcessAttach, nullptr)) return false;
  loaded_ = true;  // even a failed SPI_Init leaves things to release
  // The device manager's loader thread calls SPI_Init, at its own level.
  auto context = std::make_shared<DWORD>(0);
  run_client([context] { *context = SPI_Init(kInitContext); }, seconds(600), level_of_legacy(config_.loader_priority));
  device_context_ = *context;
  if (*context == 0) return false;
  attach_power_entries(*context);
  return true;
}

void Handheld::unload_driver() {
  if (!loaded_) return;
  if (off_) {
    // Power: the driver was lost with the power; let its threads end.
    loaded_ = false;
    driver_at_loss_ = false;
    kernel_.sched.set_frozen(false);
    run_until([this] { return kernel_.sched.live_threads().empty(); }, seconds(10));
    kernel_.sched.set_frozen(true);
    return;
  }
  wake_for_unload();
  kernel_.power.detach_driver();
  call([] { UnloadDriver(); });
  loaded_ = false;
}

// --- monitor: suspend, resume and the power manager ---

// The device manager calls the power entry points of a driver whose SPI_Init
// succeeded, in the suspend and resume context.
void Handheld::attach_power_entries(uint32_t device_context) {
  kernel_.power.attach_driver([device_context] { SPI_PowerDown(device_context); },
                              [device_context] { SPI_PowerUp(device_context); });
}

// Threads stay frozen while suspended, so the unload's own thread could not
// run: take a pending suspend, then wake the system first.
void Handheld::wake_for_unload() {
  PowerManager& pm = kernel_.power;
  if (pm.suspend_pending()) run_until([&pm] { return pm.suspended(); }, seconds(1));
  if (pm.suspended()) {
    pm.wake(WakeSource::PowerButton);
    run_until([&pm] { return !pm.suspended(); }, seconds(1));
  }
}

// External power plugged in while suspended wakes the system when that wake
// source is enabled; the input is looked at on every scheduling point and
// before every run.
void Handheld::watch_wake_inputs() {
  bool ac = cpn_gpio_.input(CpnGpio::kData, CpnGpio::kAcPresentBit);
  if (ac && !ac_seen_ && kernel_.power.suspended()) kernel_.power.wake(WakeSource::ExternalPower);
  ac_seen_ = ac;
}

}  // namespace vh

// --- Power: brown-out and boot ---

namespace vh {

void Handheld::set_brownout_mv(double mv) {
  if (!std::isfinite(mv) || mv < 0.0) throw std::invalid_argument("the brown-out voltage is a number of mV, 0 or more");
  brownout_mv_ = mv;
  watch_brownout();
}

// The cell says how long its terminal voltage stays above the brown-out
// voltage at the present current; every change of the cell asks again. One
// check stands in the scheduler at a time: a later answer leaves the standing
// check in place (it asks again when it comes), only an earlier one adds a
// check, so the kernel's deadlines do not fill up with checks of the past.
void Handheld::watch_brownout() {
  if (off_ || brownout_mv_ <= 0.0 || !battery_carries_load()) return;
  Nanos wait = cell_.time_until_terminal_below(brownout_mv_);
  if (wait < 0) return;
  Nanos due = now() + wait;
  if (brownout_check_pending_ && brownout_check_at_ <= due) return;
  brownout_check_pending_ = true;
  brownout_check_at_ = due;
  uint64_t generation = ++brownout_generation_;
  kernel_.sched.at(due, [this, generation] {
    if (generation != brownout_generation_) return;
    brownout_check_pending_ = false;
    if (off_ || brownout_mv_ <= 0.0 || !battery_carries_load()) return;
    if (cell_.terminal_mv() < brownout_mv_ + 0.5) {
      lose_power();
    } else {
      watch_brownout();
    }
  });
}

// A supply that carries the whole load keeps the system up, whatever the cell.
bool Handheld::battery_carries_load() const {
  return !charger_.supply_present() || cell_.requested_current_ma() < 0.0;
}

// Kernel context. Nothing runs any more: every thread ends where it stands the
// next time it would run, and none runs before the boot.
void Handheld::lose_power() {
  off_ = true;
  if (!warm_reset_) ++brownouts_;
  driver_at_loss_ = loaded_;
  adapter_at_loss_ = charger_.external_power();
  kernel_.sched.set_frozen(true);
  kernel_.power.detach_driver();
  kernel_.devices.lose_power();
  // A waiting thread is woken at once (it ends when it next runs); a sleeping
  // one ends when its sleep is over.
  for (SimThread* t : kernel_.sched.live_threads()) {
    t->kill = true;
    if (Waitable* w = t->waiting_on) {
      w->waiters.erase(std::remove(w->waiters.begin(), w->waiters.end(), t), w->waiters.end());
      w->waiters.push_front(t);
      kernel_.sched.wake_one(*w, 0);
    }
  }
  for (uint32_t led = 1; led < NotificationLeds::kLedCount; ++led) kernel_.leds.set(now(), led, 0, 0, 0);
  // What the platform's option-pack driver publishes comes back at the boot.
  pack_type_at_loss_ = page_.get(kPageOptionPackType, 1);
  pack_power_at_loss_ = page_.get(kPagePackPowerOnline, 4);
  if (!warm_reset_) page_.lose_content();
  // The processor's lines with it: it comes out of its reset with every pin
  // an input, until the platform and the fresh driver configure them again.
  gpio_.power_on_reset();
  ssp_.reset();
  charger_.set_system_off(true);
}

void Handheld::watch_power_inputs() {
  if (!off_) return;
  bool adapter = charger_.external_power();
  if (!adapter) {
    adapter_at_loss_ = false;
  } else if (!adapter_at_loss_ && !boot_due_) {
    boot_due_ = true;
    kernel_.sched.request_stop();
  }
}

// From the controller, after a run has stopped.
bool Handheld::boot_if_due() {
  watch_power_inputs();
  if (!boot_due_) return false;
  boot_due_ = false;
  boot();
  return true;
}

// As at power-on: the page holds only its signature (and what the platform's
// option-pack driver publishes), the kernel forgets the driver's interrupt and
// brings its services up in their time, and the device manager loads the
// driver with its load-time state.
// The boot loader's pin set-up (pxa_gpio.cpp), which among the other pins
// leaves the pack-supply line GPIO 59 a plain output, low (the battery driver
// drives it but never configures it).
void Handheld::set_up_platform_lines() { gpio_.boot_loader_setup(); }

void Handheld::boot() {
  off_ = false;
  ++boots_;
  set_up_platform_lines();
  if (!warm_reset_) {
    power_up_page();
    restore_companion_registers();
  }
  warm_reset_ = false;
  publish_platform_page_fields(pack_type_at_loss_, pack_power_at_loss_);
  kernel_.interrupts.disable(kBatterySysIntr);
  kernel_.api_sets.ready_at(16, now() + config_.api16_ready);
  kernel_.api_sets.ready_at(17, now() + config_.api17_ready);
  if (kernel_.power.suspended()) {
    kernel_.power.wake(WakeSource::PowerButton);  // no driver attached: only the system resumes
  } else {
    kernel_.sched.set_frozen(false);
  }
  charger_.set_system_off(false);
  watch_brownout();
  if (driver_at_loss_) {
    auto outer = std::move(stop_condition_);
    stop_condition_ = nullptr;
    loaded_ = false;
    try {
      load_driver();
    } catch (const std::runtime_error&) {
      // The supply failed again before SPI_Init returned: the driver loads
      // afresh at the next boot.
      if (!off_) throw;
    }
    stop_condition_ = std::move(outer);
  }
}

void Handheld::ramp_battery_temperature_c(double c, Nanos over) {
  if (!std::isfinite(c)) return;
  if (over <= 0) {
    set_battery_temperature_c(c);
    return;
  }
  uint64_t generation = ++ramp_generation_;
  ramp_step(generation, cell_.temperature_c(), c, now(), over);
}

void Handheld::ramp_step(uint64_t generation, double from, double to, Nanos start, Nanos over) {
  Nanos next = std::min(now() + kTemperatureRampStep, start + over);
  kernel_.sched.at(next, [=, this] {
    if (generation != ramp_generation_) return;
    double f = static_cast<double>(now() - start) / static_cast<double>(over);
    cell_.set_temperature_c(now() >= start + over ? to : from + f * (to - from));
    if (now() < start + over) ramp_step(generation, from, to, start, over);
  });
}

}  // namespace vh

// --- Memory at boot: what the RAM holds when the driver loads ---

namespace vh {

// Cold: the page's RAM powers up with what its cells settle to. The
// platform's boot code finds no valid signature in it and clears the page, as
// a platform does with the RAM it shares with its drivers (the driver relies
// on it: it compares SdDeviceActive with exactly 0 and reads
// BatteryEmptyCapacity back before it writes it); a world without that
// clearing keeps the garbage (WorldConfig::page_cleared_at_cold_boot).
void Handheld::power_up_page() {
  page_.power_up(random_, boots_);
  if (config_.page_cleared_at_cold_boot && page_.get(SharedPage::kSignatureOffset, 4) != SharedPage::kSignature) {
    page_.lose_content();
  }
  page_.put(kPageReserveLevel, 1, 0);  // the control panel's setting: none yet
}

// At every boot, cold or warm, the components that own fields of the page
// publish them as they start: the platform's option-pack driver its type and
// power, the wireless driver, the pack driver and the power manager their
// requests (none yet); then the platform signs the page.
void Handheld::publish_platform_page_fields(uint32_t pack_type, uint32_t pack_power) {
  page_.put(kPageOptionPackType, 1, pack_type);
  page_.put(kPagePackPowerOnline, 4, pack_power);
  page_.put(kPageWirelessPowerEnable, 4, 0);
  page_.put(kPagePackEventCode, 1, 0);
  page_.put(kPageWakeSignalRequest, 1, 0);
  page_.write_signature();
}

// The companion chip lost its power with the processor: its latches hold
// again what its reset, the boot loader and the other drivers leave in them.
// (The 1-Wire master and the SSP port keep their state: their operations in
// flight are the models' own.)
void Handheld::restore_companion_registers() {
  cpn_int_.restore_boot_values();
  cpn_pll_.restore_boot_values();
  cpn_gpio_.restore_boot_values();
  cpn_status_.restore_boot_values();
  sd_slot_.restore_boot_values();
}

void Handheld::warm_reset() {
  if (off_) throw std::logic_error("a warm reset needs power");
  warm_reset_ = true;
  lose_power();
  boot_due_ = true;
  kernel_.sched.request_stop();
}

}  // namespace vh
