/*
 * Registers both SD drivers with the device manager; the load probe keeps a reference to `slot`.
 */
#include "platform/peers/sd_card_drivers.h"

namespace vh::peers {

void install_sd_card_drivers(DeviceManager& devices, SdSlot& slot) {
  devices.add_driver(kSdBlockDriverDll, [&slot] { return slot.card_answers_command(); });
  devices.add_file_system(kFatFileSystemDll);
}

}  // namespace vh::peers
