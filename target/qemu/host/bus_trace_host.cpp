// The compared sequence on the virtual handheld: its bus trace, filtered to
// the processor's blocks, one access a line as QEMU's physical addresses,
// with its device time in ns ("W 4 0x41000010 0x00000003 @1234567"), for
// tools/bus_trace_compare.py.
//
//   bus_trace_host [--sequence pack|init] [--qemu-choices]
//                  [--write-only-read zero|levels|random] [--other-pin-function PIN:F]
//
// Only the accesses of the thread that runs the sequence count: the monitor
// thread that initialisation starts has no counterpart on QEMU's board.
//
// --qemu-choices takes QEMU's answers where the documentation leaves a read
// open: 0x00 from a port with no device, 0xFFFFFFFF from an empty receive
// FIFO. By default the model's own choices hold.
//
// --other-pin-function gives a pin that the driver does not use another
// alternate function than QEMU's board has at boot (a board whose boot loader
// set it otherwise): the driver's read-modify-writes of its function register
// then store that field back, and the stores differ from QEMU's.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver_state.h"
#include "platform/handheld.h"
#include "target/qemu/sequences/bus_sequence.h"

namespace {

constexpr uint32_t kProcessorKernelVa = 0xB4000000u, kProcessorSpan = 0x02000000u;
constexpr uint32_t kProcessorPhysical = 0x40000000u;

int Usage() {
  std::fprintf(stderr,
               "usage: bus_trace_host [--sequence pack|init] [--qemu-choices] "
               "[--write-only-read zero|levels|random] [--other-pin-function PIN:F]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool qemu_choices = false;
  void (*sequence)() = RunPackSequence;
  vh::PxaGpio::WriteOnlyRead write_only = vh::PxaGpio::WriteOnlyRead::Zero;
  int other_pin = -1;
  unsigned other_function = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sequence" && i + 1 < argc) {
      const std::string name = argv[++i];
      if (name == "pack") {
        sequence = RunPackSequence;
      } else if (name == "init") {
        sequence = RunInitSequence;
      } else {
        return Usage();
      }
    } else if (arg == "--qemu-choices") {
      qemu_choices = true;
    } else if (arg == "--write-only-read" && i + 1 < argc) {
      const std::string how = argv[++i];
      if (how == "zero") {
        write_only = vh::PxaGpio::WriteOnlyRead::Zero;
      } else if (how == "levels") {
        write_only = vh::PxaGpio::WriteOnlyRead::PinLevels;
      } else if (how == "random") {
        write_only = vh::PxaGpio::WriteOnlyRead::Random;
      } else {
        return Usage();
      }
    } else if (arg == "--other-pin-function" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d:%u", &other_pin, &other_function) != 2 || other_pin < 0 ||
          other_pin >= vh::PxaGpio::kPins || other_function > 3) {
        return Usage();
      }
    } else {
      return Usage();
    }
  }

  vh::Handheld hh;
  hh.option_pack().detach();  // QEMU's port has nothing on it either
  if (qemu_choices) {
    hh.ssp().set_floating_value(0x00);
    hh.ssp().set_empty_read_value(0xFFFFFFFFu);
  }
  hh.gpio().set_write_only_read(write_only, &hh.random());
  if (other_pin >= 0) {
    constexpr uint32_t kGafr0L = 0x54;
    const uint32_t gafr = vh::Handheld::kGpioVa + kGafr0L + 4u * static_cast<uint32_t>(other_pin / 16);
    const uint32_t shift = 2u * static_cast<uint32_t>(other_pin % 16);
    hh.bus().write32(gafr, (hh.bus().read32(gafr) & ~(3u << shift)) | (other_function << shift));
  }
  ResetDriverStateForLoad();
  hh.bus().set_tracing(true);
  int thread = -1;
  hh.call([sequence, &thread, &hh] {
    thread = hh.kernel().sched.current()->id;
    sequence();
  });

  for (const vh::BusAccess& a : hh.bus().trace()) {
    if (a.thread != thread || a.kernel_va - kProcessorKernelVa >= kProcessorSpan) continue;
    std::printf("%c %u 0x%08x 0x%08x @%lld\n", a.write ? 'W' : 'R', unsigned{a.width},
                a.kernel_va - kProcessorKernelVa + kProcessorPhysical, a.value,
                static_cast<long long>(a.t));
  }
  return 0;
}
