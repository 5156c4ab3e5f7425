// The virtual handheld: one object that owns the kernel, the hardware and the
// world, and the only API that tests and the simulator use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/hw/bus.h"
#include "platform/hw/battery/charger.h"
#include "platform/hw/companion/cpn_clock.h"
#include "platform/hw/companion/cpn_gpio.h"
#include "platform/hw/companion/cpn_interrupts.h"
#include "platform/hw/companion/cpn_status.h"
#include "platform/hw/battery/ds2760.h"
#include "platform/hw/battery/li_ion_cell.h"
#include "platform/hw/companion/one_wire_master.h"
#include "platform/hw/option_pack/option_pack.h"
#include "platform/hw/processor/pxa_gpio.h"
#include "platform/hw/processor/pxa_intc.h"
#include "platform/hw/processor/pxa_os_timer.h"
#include "platform/hw/processor/pxa_ssp.h"
#include "platform/hw/random_source.h"
#include "platform/hw/register_block.h"
#include "platform/hw/slot/sd_slot.h"
#include "platform/hw/shared_page.h"
#include "platform/kernel/kernel.h"

namespace vh {

struct WorldConfig {
  Nanos api16_ready = seconds(3);  // the notification-LED service
  Nanos api17_ready = seconds(5);  // device activation
  // Seeds the models' randomness (the battery monitor's converter noise).
  uint64_t seed = RandomSource::kDefaultSeed;
  // Exact converters in the battery monitor: no noise, offset, gain error or
  // unused bits set.
  bool adc_ideal = false;
  // An idealised SSP port whose frames are in the receive FIFO at their
  // store, instead of after their bits' time.
  bool ssp_frames_complete_at_store = false;
  // The battery monitor's 48-bit serial number (the ROM id's bytes 1-6, the
  // lowest byte first on the bus); throws std::invalid_argument beyond 48 bits.
  uint64_t battery_serial = Ds2760::kDefaultSerial;
  // Seeded pre-emption at every kernel call and bus access (and a requested
  // suspend landing there); empty: threads switch only where they block.
  std::optional<uint64_t> preempt_seed;
  // The priority (0 highest, 7 lowest, as SetThreadPriority sets it: levels
  // 248-255) of the device manager's thread that calls SPI_Init: device.exe's
  // threads are not at the normal level on every build of the system.
  int loader_priority = 3;
  // What a new thread's stack holds where its first frames go (the handheld
  // leaves there whatever earlier frames wrote): a local the code forgets to
  // set reads as this word.
  uint32_t stack_word = 1;
  // Memory at boot (hwown): the platform's boot code clears the shared page
  // when it finds no valid signature in it; false: a platform that only signs
  // it, so that at a cold boot the page holds the RAM's seeded garbage in
  // every byte that no component publishes.
  bool page_cleared_at_cold_boot = true;
};

// A client call that did not return within its limit. Its thread stays where
// it stands, with the call's state: it may finish later, and it is ended with
// the handheld.
struct ClientCallTimeout : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Handheld {
 public:
  // Kernel addresses of the blocks the platform decodes.
  static constexpr uint32_t kGpioVa = 0xB4E00000, kSspVa = 0xB5000000, kOstVa = 0xB4A00000,
                            kIntcVa = 0xB4D00000, kCpnIntVa = 0xA6030000, kCpnPllVa = 0xA6050000,
                            kCpnGpioVa = 0xA60C0000, kCpnStatusVa = 0xA60D0000;
  static constexpr uint32_t kBatterySysIntr = 36;
  // The power button is wired to GPIO 0 (high while pressed), whose edge is
  // the power-button driver's system interrupt.
  static constexpr int kPowerButtonGpio = 0;
  static constexpr uint32_t kPowerButtonSysIntr = 18;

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
  PxaIntc& interrupt_controller() { return intc_; }
  CpnInterrupts& cpn_interrupts() { return cpn_int_; }
  RegisterBlock& cpn_clock() { return cpn_pll_; }
  CpnGpio& cpn_gpio() { return cpn_gpio_; }
  RegisterBlock& cpn_status() { return cpn_status_; }
  SharedPage& page() { return page_; }
  // The one seeded source every model's randomness comes from.
  const RandomSource& random() const { return random_; }

  // --- Gauge: the 1-Wire master, the battery monitor and the cell ---
  LiIonCell& cell() { return cell_; }
  Ds2760& battery_monitor() { return monitor_; }
  OneWireMaster& one_wire() { return one_wire_; }
  // What the system draws while awake, in mA (0 at start): from the battery,
  // or from external power (or the pack's) while that is present.
  void set_load_ma(double ma);
  double load_ma() const { return load_ma_; }
  // Sets the temperature at once (and ends a ramp that is running).
  void set_battery_temperature_c(double c) {
    ++ramp_generation_;
    cell_.set_temperature_c(c);
  }
  // The cell's state of charge; with also_set_acr the monitor's counter is
  // set to the same charge, as after a calibration.
  void set_battery_soc(double percent, bool also_set_acr);
  void set_battery_acr_mah(double mah) { monitor_.set_acr_mah(mah); }
  void set_battery_capacity_mah(double mah) { cell_.set_capacity_mah(mah); }
  // The monitor answers on the bus or not (the pack's contacts).
  void set_battery_present(bool present) { monitor_.set_present(present); }
  // Programs bytes into the monitor's EEPROM (and shadow) from 0x20-0x3F;
  // throws std::out_of_range past it.
  void load_battery_eeprom(uint8_t address, const std::vector<uint8_t>& bytes) {
    monitor_.load_eeprom(address, bytes);
  }
  uint64_t eeprom_copies() const { return monitor_.eeprom_copies(); }
  // --- Option pack: the SSP port and the pack's controller on its wires ---
  PxaSsp& ssp() { return ssp_; }
  OptionPack& option_pack() { return pack_; }

  // --- Charge: external power, the charger, the option pack as a source, LEDs ---
  // The adapter: companion input 0x08 bit 15, which interrupts on a change.
  void set_external_power(bool on) {
    charger_.set_external_power(on);
    watch_brownout();  // power: without the adapter the battery alone carries the system
  }
  bool external_power() const { return charger_.external_power(); }
  // OptionPackType (page 0x80D), as the platform's pack driver writes it;
  // 0 = no pack. Throws std::invalid_argument outside 0-255.
  void set_pack_type(int type);
  // The pack offers its power: PackPowerOnline (page 0x84) and the supply
  // that GPIO 59 routes to the system.
  void set_pack_power(bool on);
  Charger& charger() { return charger_; }
  // When the notification-LED service (API set 16) comes up.
  void set_led_service_ready_at(Nanos t) { kernel_.api_sets.ready_at(16, t); }

  // --- Power: the supply, brown-out and boot ---
  // The adapter's current limit, mA (throws std::invalid_argument below 0).
  void set_adapter_limit_ma(double ma) { charger_.set_adapter_limit_ma(ma); }
  // The battery's temperature runs linearly to `c` over `over` of device time,
  // in steps of kTemperatureRampStep.
  void ramp_battery_temperature_c(double c, Nanos over);
  static constexpr Nanos kTemperatureRampStep = seconds(10);
  // The system loses its power when the battery's terminal voltage under its
  // load falls below this (mV; 0: never). Default 3.0 V.
  void set_brownout_mv(double mv);
  double brownout_mv() const { return brownout_mv_; }
  static constexpr double kDefaultBrownoutMv = 3000.0;
  // False from a loss of power until the next boot: nothing runs, the
  // driver's state and the page are gone. External power plugged in (again)
  // boots the system: the page is fresh with its signature and the driver, if
  // one was loaded, is loaded afresh. An adapter that was there at the loss
  // (too small for the load) boots the system only when plugged in again.
  bool powered() const { return !off_; }
  uint64_t brownouts() const { return brownouts_; }
  uint64_t boots() const { return boots_; }  // the power-on of the run included

  // --- Memory at boot (hwown): what RAM holds when the driver loads ---
  // The driver's own record is its library's data, which the loader gives
  // fresh at every load (DriverState at its load-time values); a new
  // thread's stack holds what earlier frames left (WorldConfig::stack_word).
  // The shared page is physical RAM that the kernel does not clear: it powers
  // up with seeded garbage, which the platform's boot code clears at a cold
  // boot (the run's power-on, and the boot after a loss of power) because it
  // finds no valid signature (WorldConfig::page_cleared_at_cold_boot); at a
  // warm reset the signature is valid and the page keeps what was there. At
  // every boot the components that own fields publish them as they start.
  // A warm reset: the system restarts without losing power. Threads end where
  // they stand, the processor's pins come out of reset and are set up by the
  // boot loader again, the device manager starts with no driver loaded, and
  // the driver, if one was loaded, loads afresh at the next run; the page
  // keeps every byte.
  void warm_reset();

  // --- The driver ---
  // Loads the library with its load-time state and lets the device manager
  // call SPI_Init; true when it returned a device context.
  bool load_driver();
  // Stops the monitor thread and releases what the driver holds.
  void unload_driver();
  bool driver_loaded() const { return loaded_; }

  // --- peers: what the device manager keeps of the driver (platform/peers/) ---
  // The device context that SPI_Init returned (0 when it failed or the driver
  // is not loaded): the device manager hands it to SPI_Open, SPI_Deinit and
  // the power entry points.
  uint32_t device_context() const { return loaded_ ? device_context_ : 0; }
  // What the device manager hands SPI_Init: on the handheld, the address of
  // the text of the driver's key under "Drivers\Active"; never 0.
  static constexpr uint32_t kInitContext = 0x0002A3C0;
  static constexpr uint32_t kDllProcessAttach = 1;

  // --- Running ---
  void run_for(Nanos d) { run_to(now() + d); }
  void run_to(Nanos t);
  // Runs until `condition` holds at a scheduling point, at most `limit`;
  // returns whether it held.
  bool run_until(const std::function<bool()>& condition, Nanos limit);
  // Runs `fn` on a fresh client thread, letting the simulation run until it
  // returns; throws ClientCallTimeout when it has not returned within `limit`
  // of device time. The thread keeps its own copy of `fn` and of the result,
  // so a call that times out never writes into this frame; but what `fn`
  // captures by reference must outlive the thread if the call can time out.
  template <typename F>
  auto call(F fn, Nanos limit = seconds(600)) -> decltype(fn());
  // Client calls that timed out and whose threads have not finished yet.
  size_t pending_calls() const;
  // Called at every scheduling point (after each wait, thread end, world
  // event or device completion), for observers such as a logic analyser.
  std::vector<std::function<void()>> observers;
  // Called at the scheduling points that threads and the world make (a wait,
  // a thread's end, a world event, a suspend or resume), not after a device's
  // own completion such as a 1-Wire byte's end, which leaves threads, power
  // state and world as they were: for observers, like the simulator's pass
  // counter, that watch only those. Called after `observers`.
  std::vector<std::function<void()>> thread_observers;

  // --- The shared page ---
  uint32_t page_field(uint32_t offset, int width) const { return page_.get(offset, width); }
  int32_t page_int32(uint32_t offset) const { return static_cast<int32_t>(page_.get(offset, 4)); }
  uint8_t page_byte(uint32_t offset) const { return static_cast<uint8_t>(page_.get(offset, 1)); }
  void set_page_field(uint32_t offset, int width, uint32_t value) { page_.put(offset, width, value); }

  // --- sd: the SD/MMC slot, its controller, the block driver ---
  SdSlot& sd_slot() { return sd_slot_; }
  void insert_card() { sd_slot_.insert_card(); }
  void remove_card() { sd_slot_.remove_card(); }
  bool card_present() const { return sd_slot_.card_present(); }
  // The platform's SD/MMC block driver, as the device manager has it (by a
  // name made once: a trace asks at every monitor pass).
  bool sd_driver_loaded() const { return kernel_.devices.loaded_count(sd_block_driver()) > 0; }
  uint64_t sd_driver_loads() const { return kernel_.devices.loads(sd_block_driver()); }
  static const std::u16string& sd_block_driver() {
    static const std::u16string name(kSdBlockDriver);
    return name;
  }
  // When device activation (API set 17) becomes ready.
  void set_api17_ready_at(Nanos t) { kernel_.api_sets.ready_at(17, t); }
  static constexpr const char16_t* kSdBlockDriver = u"sdmmc.dll";

  // --- monitor: suspend, resume and the power manager (platform/kernel/power_manager.h) ---
  // The power button: suspends when awake, wakes when suspended. The press
  // and release are GPIO 0's rising and falling edge, latched in its edge
  // status where detection of that edge is enabled (by the power-button
  // driver, which is not loaded here: by default neither is).
  void press_power_button() {
    gpio_.drive_input(kPowerButtonGpio, true);
    gpio_.drive_input(kPowerButtonGpio, false);
    kernel_.power.press_power_button();
  }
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
  void on_device_point();
  [[gnu::noinline]] void observe_device_point();
  void observe_point(bool made_by_thread_or_world);
  // monitor: the driver's power entry points, and the wake inputs.
  void attach_power_entries(uint32_t device_context);
  void wake_for_unload();
  void watch_wake_inputs();
  void run_client(std::function<void()> body, Nanos limit, int level = Scheduler::kNormalPriority);
  std::vector<std::shared_ptr<bool>> pending_;  // done flags of calls that timed out
  // Power: brown-out and boot.
  void watch_brownout();
  bool battery_carries_load() const;
  void lose_power();
  void watch_power_inputs();
  bool boot_if_due();
  void boot();
  void power_up_page();  // hwown: memory at boot
  void publish_platform_page_fields(uint32_t pack_type, uint32_t pack_power);
  void restore_companion_registers();
  bool warm_reset_ = false;
  static constexpr uint32_t kPageWirelessPowerEnable = 0xB4, kPagePackEventCode = 0x3D9,
                            kPageWakeSignalRequest = 0x60B, kPageReserveLevel = 0x80E;
  void set_up_platform_lines();
  void ramp_step(uint64_t generation, double from, double to, Nanos start, Nanos over);

  Kernel kernel_;
  RandomSource random_;
  Bus bus_{kernel_};
  PxaGpio gpio_;
  PxaOsTimer ost_{kernel_.sched};
  PxaIntc intc_{kernel_.interrupts};
  PxaSsp ssp_{gpio_, kernel_.sched};  // option pack
  OptionPack pack_{kernel_.sched};     // option pack
  CpnInterrupts cpn_int_{kernel_.interrupts};
  CpnClock cpn_pll_;
  static constexpr uint32_t kCpnClockEnable = CpnClock::kClockEnable, kCpnSdClockBit = CpnClock::kSdClockBit;  // sd: the controller's clock
  CpnGpio cpn_gpio_{cpn_int_};
  CpnStatus cpn_status_;
  SharedPage page_;
  // Gauge
  LiIonCell cell_{kernel_.sched};
  Ds2760 monitor_{kernel_.sched, cell_};
  OneWireMaster one_wire_{kernel_.sched, cpn_int_};
  double load_ma_ = 0.0;
  SdSlot sd_slot_{cpn_gpio_};  // sd
  // Charge
  Charger charger_{kernel_.sched, cell_, gpio_, cpn_gpio_};
  bool loaded_ = false;
  uint32_t device_context_ = 0;  // peers
  bool ac_seen_ = false;  // monitor: the AC-present input at the last look
  std::function<bool()> stop_condition_;
  // Power
  WorldConfig config_;
  double brownout_mv_ = kDefaultBrownoutMv;
  uint64_t brownout_generation_ = 0;
  bool brownout_check_pending_ = false;
  Nanos brownout_check_at_ = 0;
  uint64_t ramp_generation_ = 0;
  bool off_ = false;
  bool driver_at_loss_ = false;
  bool adapter_at_loss_ = false;
  bool boot_due_ = false;
  uint64_t brownouts_ = 0, boots_ = 1;
  static constexpr uint32_t kPageOptionPackType = 0x80D, kPagePackPowerOnline = 0x84;
  uint32_t pack_type_at_loss_ = 0, pack_power_at_loss_ = 0;
};

template <typename F>
auto Handheld::call(F fn, Nanos limit) -> decltype(fn()) {
  using R = decltype(fn());
  if constexpr (std::is_void_v<R>) {
    run_client([fn = std::move(fn)]() mutable { fn(); }, limit);
  } else {
    auto result = std::make_shared<std::optional<R>>();
    run_client([fn = std::move(fn), result]() mutable { *result = fn(); }, limit);
    return std::move(**result);
  }
}

}  // namespace vh
