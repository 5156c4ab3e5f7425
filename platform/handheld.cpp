#include "platform/handheld.h"

#include "driver/battmgr.h"
#include "driver/driver_state.h"

namespace vh {

Handheld::Handheld(WorldConfig config) {
  bus_.map(kGpioVa, PxaGpio::kSize, gpio_);
  bus_.map(kSspVa, PxaSsp::kSize, ssp_);
  ssp_.connect(&pack_);  // option pack: the pack's connector is wired to the SSP port
  bus_.map(kOstVa, PxaOsTimer::kSize, ost_);
  bus_.map(kIntcVa, intc_.size(), intc_);
  bus_.map(kCpnIntVa, CpnInterrupts::kSize, cpn_int_);
  bus_.map(kCpnPllVa, cpn_pll_.size(), cpn_pll_);
  bus_.map(kCpnGpioVa, CpnGpio::kSize, cpn_gpio_);
  bus_.map(kCpnStatusVa, cpn_status_.size(), cpn_status_);
  bus_.map(SharedPage::kKernelVa, SharedPage::kSize, page_);
  // Gauge: the 1-Wire master's line (companion source 7) is polled by the
  // battery driver and routed to no system interrupt.
  bus_.map(OneWireMaster::kKernelVa, OneWireMaster::kSize, one_wire_);
  one_wire_.attach(monitor_);
  ssp_.set_frames_complete_at_store(config.ssp_frames_complete_at_store);
  random_.reseed(config.seed);
  monitor_.set_random_source(&random_);
  if (config.adc_ideal) monitor_.set_converters(Ds2760::Converters::ideal());
  // sd: the slot's power follows GPIO 60; the device manager's stand-in block
  // driver starts only on a powered slot with a card in it.
  bus_.map(SdSlot::kKernelVa, SdSlot::kSize, sd_slot_);
  gpio_.on_level_change.push_back([this](int pin, bool level) {
    if (pin == SdSlot::kPowerGpio) sd_slot_.set_power(level);
  });
  kernel_.devices.add_driver(kSdBlockDriver,
                             [this] { return sd_slot_.powered() && sd_slot_.card_present(); });
  kernel_.devices.add_file_system(u"fatfs.dll");
  // The platform's interrupt handler sends the companion GPIO block's source
  // (external power, card detect) to the battery driver's interrupt.
  cpn_int_.route(CpnGpio::kInterruptSource, kBatterySysIntr);
  // Charge: the platform leaves the pack-supply line GPIO 59 a plain output,
  // low (the battery driver drives it but never configures it).
  gpio_.write32(0x10, gpio_.read32(0x10) | (1u << (Charger::kPackSupplyPin % 32)));
  // Charge: asleep, the system draws only its sleep current.
  kernel_.power.on_power_state.push_back([this](bool suspended) { charger_.set_asleep(suspended); });
  kernel_.api_sets.ready_at(16, config.api16_ready);
  kernel_.api_sets.ready_at(17, config.api17_ready);
  kernel_.sched.on_schedule_point = [this] { on_schedule_point(); };
  if (config.preempt_seed) kernel_.sched.enable_preemption(*config.preempt_seed);
  kernel_.power.on_power_state.push_back([this](bool suspended) {
    if (suspended) ac_seen_ = cpn_gpio_.input(CpnGpio::kData, CpnGpio::kAcPresentBit);
  });
}

Handheld::~Handheld() {
  try {
    if (loaded_) unload_driver();
  } catch (...) {
    // A driver that cannot be stopped is ended with the kernel below.
  }
  kernel_.sched.on_schedule_point = nullptr;
  kernel_.sched.shutdown();
}

void Handheld::on_schedule_point() {
  watch_wake_inputs();
  for (auto& f : observers) f();
  if (stop_condition_ && stop_condition_()) kernel_.sched.request_stop();
}

void Handheld::run_to(Nanos t) {
  watch_wake_inputs();
  if (t > now()) kernel_.sched.run_until(t);
}

bool Handheld::run_until(const std::function<bool()>& condition, Nanos limit) {
  watch_wake_inputs();
  if (condition()) return true;
  Nanos end = now() + limit;
  stop_condition_ = condition;
  while (now() < end && !condition()) kernel_.sched.run_until(end);
  stop_condition_ = nullptr;
  return condition();
}

void Handheld::run_client(std::function<void()> body, Nanos limit) {
  auto done = std::make_shared<bool>(false);
  kernel_.sched.spawn("client", [body = std::move(body), done] {
    body();
    *done = true;
  });
  if (!run_until([done] { return *done; }, limit)) {
    pending_.push_back(done);
    throw ClientCallTimeout(std::string("a client call did not return within ") +
                            std::to_string(limit / kNanosPerSecond) + " s of device time" +
                            (suspended() ? " (the system is suspended)" : ""));
  }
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
  page_.put(0x80D, 1, static_cast<uint32_t>(type));
}

void Handheld::set_pack_power(bool on) {
  page_.put(0x84, 4, on ? 1u : 0u);
  charger_.set_pack_power(on);
}

bool Handheld::load_driver() {
  if (loaded_) throw std::logic_error("the driver is loaded already");
  ResetDriverStateForLoad();
  SPI_DllEntry(nullptr, 1, nullptr);
  loaded_ = true;  // even a failed SPI_Init leaves things to release
  DWORD context = call([] { return SPI_Init(0); });
  if (context == 0) return false;
  attach_power_entries(context);
  return true;
}

void Handheld::unload_driver() {
  if (!loaded_) return;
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
